#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The built program as a desktop user meets it, on a virtual display under a real window
# manager (IceWM) and with the accessibility bus read from outside, as a screen reader reads it:
# Qt's own options on the command line change nothing; the window's class is the desktop
# entry's StartupWMClass; screen readers find the controls' Japanese names, the table and the
# open window menu; the window menu opens from a right click on the table's empty part, the Menu
# key and Shift+F10 (IceWM keeps Alt+Space); the close box is greyed through the window's Motif
# hints while a run is busy, on the same window; after the run the host field has the focus
# again; and Ctrl+C in the table copies its rows. Runs inside the test network's client
# namespace, with a silent hop so that the run stays busy for its probe time-out (kRunTimeoutMs in
# app/run/hoprun.h):
#   scripts/testnet.sh run --variant silent-hop -- program_desktop_test.sh BIN_DIR
set -euo pipefail
bin=$1
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=tests/app/x11.sh
source "$here/x11.sh"
[ -n "${LUMIVANE_TESTNET_DEST:-}" ] || x11_skip "not inside the test network (run through scripts/testnet.sh run)"
[ -n "${LUMIVANE_TESTNET_SILENT:-}" ] || x11_skip "needs a silent hop (--variant silent-hop)"
command -v xclip >/dev/null || x11_skip "xclip is not installed (Debian: xclip)"
/usr/bin/python3 -c "import pyatspi" 2>/dev/null || x11_skip "pyatspi is not installed (Debian: python3-pyatspi)"
# shellcheck disable=SC2119  # Its arguments are Xvfb's options; none are needed here.
x11_start
x11_start_wm

x11_start_atspi
log=$(mktemp)
program=""
cleanup() {
    if [ -n "$program" ]; then
        kill -KILL "$program" 2>/dev/null || true
    fi
    x11_stop_atspi
    rm -f "$log"
    x11_stop_wm
    x11_stop
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    cat "$log" >&2
    exit 1
}
tree() {
    /usr/bin/python3 "$here/atspi.py" tree lumivane 2>/dev/null || true
}
# Succeeds when the accessibility tree has a line matching the extended regular expression.
in_tree() {
    tree | grep -qE "$1"
}
field() {  # LINE N: the Nth field of an accessibility tree line
    echo "$1" | cut -d'|' -f"$2"
}

# Qt would mirror the window for -reverse and retitle it for -qwindowtitle; the program has no
# command line, so neither may happen.
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$bin/lumivane" -reverse -qwindowtitle X 2>"$log" &
program=$!
window=$(x11_wait_window "Lumivane Version1.00") || fail "no window with the program's own caption"
x11_focus "$window" || fail "the window never got the keyboard focus"

# The window's class is what the desktop entry says it is.
wmclass=$(xprop -id "$window" WM_CLASS)
echo "$wmclass"
entry_class=$(sed -n 's/^StartupWMClass=//p' "$here/../../res/linux/com.corvatek.Lumivane.desktop")
[ -n "$entry_class" ] || fail "the desktop entry has no StartupWMClass"
echo "$wmclass" | grep -qF "\"$entry_class\"" || fail "WM_CLASS is not the desktop entry's '$entry_class'"

# What a screen reader finds: the controls by their Japanese names and roles.
x11_retry 10 in_tree '^2\|text\|ホスト名\|' || { tree >&2; fail "no text field named ホスト名"; }
snapshot=$(tree)
echo "$snapshot" | grep -E '^2\|' | cut -d'|' -f2,3
for expected in '^2\|push button\|実行\|' '^2\|push button\|閉じる\|' '^2\|table\|ホップ一覧\|' \
    '^3\|table column header\|IPアドレス\|'; do
    echo "$snapshot" | grep -qE "$expected" || fail "nothing in the accessibility tree matches $expected"
done
host_line=$(echo "$snapshot" | grep -E '^2\|text\|ホスト名\|')
start_line=$(echo "$snapshot" | grep -E '^2\|push button\|実行\|')
table_line=$(echo "$snapshot" | grep -E '^2\|table\|ホップ一覧\|')
[ "$(field "$host_line" 5 | cut -d' ' -f1)" -lt "$(field "$start_line" 5 | cut -d' ' -f1)" ] ||
    fail "the window is mirrored: the host field is not left of the Start button"

# The window menu, and its items, in the accessibility tree while it is open.
menu_open() {
    in_tree '^2\|popup menu\|システム メニュー\|' && in_tree '^3\|menu item\|Corvatek のﾊﾞｰｼﾞｮﾝ情報'
}
menu_closed() {
    ! in_tree '\|popup menu\|'
}
close_menu() {
    xdotool key Escape
    x11_retry 5 menu_closed || fail "the window menu did not close"
}
# From the keyboard, with the focus in the host field, whose own edit menu must not come instead.
for key in shift+F10 Menu; do
    x11_focus "$window" || fail "the window lost the keyboard focus"
    xdotool key "$key"
    x11_retry 5 menu_open || fail "$key opened no window menu"
    in_tree '^2\|text\|ホスト名\|' || fail "the host field went from the tree"
    echo "$key: the window menu is open"
    close_menu
done
read -r tx ty tw th <<<"$(field "$table_line" 5)"
xdotool mousemove $((tx + tw / 2)) $((ty + th - 10)) click 3
x11_retry 5 menu_open || fail "a right click on the table's empty part opened no window menu"
echo "right click on the table's empty part: the window menu is open"
close_menu

# A run: the close box is greyed while it is busy, on the same window in the same place.
hints() {
    xprop -id "$window" _MOTIF_WM_HINTS _NET_WM_ALLOWED_ACTIONS
}
# The second word of the Motif hints is the functions; MWM_FUNC_CLOSE is 0x20.
can_close() {
    local functions
    functions=$(xprop -id "$window" _MOTIF_WM_HINTS | sed -n 's/.*= \(0x[0-9a-f]*\), \(0x[0-9a-f]*\),.*/\2/p')
    [ $((functions & 0x20)) -ne 0 ]
}
can_close || fail "the idle window announces no close function: $(hints)"
place=$(xwininfo -id "$window" | grep -E "Absolute upper-left")
# The right click above gave the table the focus; a click puts it into the host field.
read -r hx hy hw hh <<<"$(field "$host_line" 5)"
xdotool mousemove $((hx + hw / 2)) $((hy + hh / 2)) click 1
x11_retry 5 in_tree '^2\|text\|ホスト名\|[^|]*focused' || fail "a click did not focus the host field"
xdotool type --delay 5 "$LUMIVANE_TESTNET_DEST_NAME"
xdotool key Return
start_disabled() {
    ! in_tree '^2\|push button\|実行\|[^|]*enabled'
}
x11_retry 10 start_disabled || { tree >&2; fail "the run did not start: the Start button stays enabled"; }
cannot_close() {
    ! can_close
}
x11_retry 5 cannot_close || fail "the busy window still announces its close function: $(hints)"
echo "busy: $(hints | tr '\n' ' ')"
x11_window_exists "Lumivane Version1.00" || fail "the window went away"
[ "$(x11_find_window "Lumivane Version1.00")" = "$window" ] || fail "the window was made anew"
[ "$(xwininfo -id "$window" | grep -E "Absolute upper-left")" = "$place" ] || fail "the window moved"
# IceWM follows the hints: its allowed actions lose the close action as well.
xprop -id "$window" _NET_WM_ALLOWED_ACTIONS | grep -q _NET_WM_ACTION_CLOSE &&
    fail "the window manager still allows closing: $(hints)"

# The run waits out the silent hop's time-out (kRunTimeoutMs), then ends: the close box is back
# and the host field has the focus again, so typing goes on where it left off.
x11_retry 60 can_close || fail "the close function did not come back after the run: $(hints)"
echo "idle: $(hints | tr '\n' ' ')"
x11_retry 5 in_tree '^2\|text\|ホスト名\|[^|]*focused' || { tree >&2; fail "the host field did not get the focus back"; }
xdotool type --delay 5 "x"
typed=$(/usr/bin/python3 "$here/atspi.py" text lumivane ホスト名)
[ "$typed" = "${LUMIVANE_TESTNET_DEST_NAME}x" ] || fail "typing after the run gave '$typed'"
xdotool key BackSpace
echo "after the run the host field has the focus: typing gave '$typed'"

# Ctrl+C in the table: the run's line, the titles and one line per row.
read -r tx ty tw th <<<"$(field "$(tree | grep -E '^2\|table\|')" 5)"
xdotool mousemove $((tx + tw / 2)) $((ty + th - 10)) click 1
xdotool key ctrl+c
sleep 0.3
copied=$(xclip -o -selection clipboard 2>/dev/null || true)
echo "copied:"
echo "$copied"
[ "$(echo "$copied" | sed -n 1p | cut -f1,2)" = "$LUMIVANE_TESTNET_DEST_NAME	$LUMIVANE_TESTNET_DEST" ] ||
    fail "the copied text does not start with the host and its address"
# The table's columns as screen readers find their headers, whose titles the window's own tests
# hold.
headers=$(tree | grep -E '^3\|table column header\|' || true)
columns=$(echo "$headers" | grep -c . || true)
[ "$columns" -gt 0 ] || fail "screen readers find no column headers in the table"
[ "$(echo "$copied" | sed -n 2p)" = "$(echo "$headers" | cut -d'|' -f3 | paste -sd '\t')" ] ||
    fail "the copied text's second line is not the column titles"
rows=$(echo "$copied" | tail -n +3 | wc -l)
[ "$rows" -eq "$(tree | grep -cE '^3\|table cell\|' | awk -v n="$columns" '{print int($1 / n)}')" ] ||
    fail "the copied text has $rows rows, the table a different number"

x11_focus "$window" || true
xdotool key Escape
status=0
wait "$program" || status=$?
program=""
[ "$status" -eq 0 ] || fail "the program ended with $status"
echo "PASS: command line ignored, window class, accessibility tree, window menu, close box, focus and copy"
