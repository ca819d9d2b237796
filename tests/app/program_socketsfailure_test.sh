#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The built program, started on a virtual display with IPv4 sockets refused by the system:
# it shows its message box, captioned with the program's name, and no main window; pressing OK
# ends it.
#   program_socketsfailure_test.sh BIN_DIR
set -euo pipefail
bin=$1
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=tests/app/x11.sh
source "$here/x11.sh"
# shellcheck disable=SC2119  # Its arguments are Xvfb's options; none are needed here.
x11_start

log=$(mktemp)
"$bin/lumivane-nosockets" "$bin/lumivane" 2>"$log" &
program=$!
fail() {
    echo "FAIL: $*" >&2
    cat "$log" >&2
    kill "$program" 2>/dev/null || true
    exit 1
}

box=$(x11_wait_window lumivane) || fail "the message box did not appear"
echo "message box: window $box"
xprop -id "$box" _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_DIALOG ||
    fail "the message box is not a dialog: $(xprop -id "$box" _NET_WM_WINDOW_TYPE)"
# No owner: a box that belonged to a window would name it as the window it is transient for.
if xprop -id "$box" WM_TRANSIENT_FOR | grep -q "window id"; then
    transient=$(xprop -id "$box" WM_TRANSIENT_FOR | awk '{print $NF}')
    name=$(xprop -id "$transient" WM_NAME 2>/dev/null || true)
    case "$name" in
        *"Lumivane Version1.00"*) fail "the message box belongs to the main window" ;;
    esac
fi
x11_window_exists "Lumivane Version1.00" && fail "the main window opened"

x11_focus "$box" || fail "the message box never got the keyboard focus"
xdotool key --clearmodifiers Return
for _ in $(seq 1 100); do
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$program" 2>/dev/null && fail "the program did not end after OK"
status=0
wait "$program" || status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"
grep -qE "Sanitizer|runtime error" "$log" && fail "sanitizer report"
x11_window_exists "Lumivane Version1.00" && fail "the main window opened after the box"
rm -f "$log"
echo "PASS: message box without a main window; the program ended after OK"
