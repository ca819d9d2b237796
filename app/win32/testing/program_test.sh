#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The built Windows program under Wine, started as a user starts it, in the test network's
# client namespace: from a folder where libraries are planted beside it under the names of the
# system libraries it uses ("ICMP.DLL", "WSOCK32.DLL", "COMCTL32.DLL"), it traces the network
# through its window with the system's own echo service (a row for every hop but the silent
# one), never loading a planted one, and ends cleanly
# through its Close button; typed on the display's keyboard, Enter with Shift or Ctrl in the
# host field does nothing, a host and Enter start a run, and Escape closes the idle window; and
# Escape during a run ends the program promptly, with exit code 0, although the run's probe is
# still out.
#
# Usage (inside the network): scripts/testnet.sh run --variant silent-hop -- \
#     wine-display.sh --home DIR program_test.sh BIN_DIR PLANTED_DLL...
# The runner (wine-display.sh) passes itself as the first argument; BIN_DIR holds
# lumivane.exe and windriver.exe, and each PLANTED_DLL is a planted library
# (testing/planteddll.cc), which marks its own load with a file beside it. The program runs
# with Wine told to prefer a native library of each of those names to its own, as Windows has
# only the files, so the system's search for a plain name would find the planted one first.
set -euo pipefail

runner=$1
bin=$2
shift 2
planted=("$@")
[ "${#planted[@]}" -gt 0 ] || { echo "usage: program_test.sh BIN_DIR PLANTED_DLL..." >&2; exit 2; }
# shellcheck source=tests/app/x11.sh
. "$(cd "$(dirname "$0")/../../.." && pwd)/tests/app/x11.sh"
read -r -a hops <<<"${LUMIVANE_TESTNET_HOPS:?not inside the test network}"
read -r -a silent <<<"${LUMIVANE_TESTNET_SILENT:-}"
expected=$((${#hops[@]} - ${#silent[@]}))

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Starts the program in the background, from BIN_DIR or the folder given; its process id in
# $program.
start_program() {
    "$runner" --inner "${1:-$bin}/lumivane.exe" &
    program=$!
}

program_gone() {
    ! kill -0 "$program" 2>/dev/null
}

# Waits up to SECONDS for the program to end; its exit code in $status.
wait_program() {
    x11_retry "$1" program_gone || fail "the program still runs after $1 s"
    status=0
    wait "$program" || status=$?
}

# A folder of the session's prefix, which goes with the session.
unpacked="$WINEPREFIX/drive_c/unpacked"
mkdir -p "$unpacked"
cp "$bin/lumivane.exe" "${planted[@]}" "$unpacked/"
names=()
for dll in "${planted[@]}"; do
    name=$(basename "$dll")
    names+=("${name%.*}")
done
overrides=$(IFS=,; echo "${names[*],,}")
LUMIVANE_WINE_NATIVE="$overrides" start_program "$unpacked"
rows=$("$runner" --inner "$bin/windriver.exe" trace "$LUMIVANE_TESTNET_DEST_NAME" | tr -d '\r') ||
    fail "the program's window did not trace beside the planted libraries"
[ "$rows" = "$expected" ] || fail "the trace gave $rows rows, not $expected"
"$runner" --inner "$bin/windriver.exe" close || fail "the Close button did not end the program"
wait_program 10
[ "$status" -eq 0 ] || fail "the program ended with $status after its Close button"
loaded=$(find "$unpacked" -name '*.loaded' -printf '%f ')
[ -z "$loaded" ] || fail "the program loaded libraries planted beside it: ${loaded% }"
echo "traced $rows rows beside planted ${names[*]}, none of which it loaded, and closed"

# The display's own mouse and keyboard, into Wine's virtual desktop, which passes them to its
# windows. A program started from outside the desktop opens inactive there, so the user clicks
# into the host field first, as on a desktop where another window had the focus.
start_program
point=$("$runner" --inner "$bin/windriver.exe" point 1001 | tr -d '\r') ||
    fail "the main window did not appear"
desktop=$(x11_wait_window "Default - Wine desktop") || fail "no Wine desktop on the display"
x11_focus "$desktop" || fail "the Wine desktop did not get the keyboard focus"
# The desktop fills the display from its top-left corner, so its points are the screen's.
read -r x y <<<"$point"
xdotool mousemove "$x" "$y" click 1
xdotool type --delay 20 "$LUMIVANE_TESTNET_DEST_NAME"
# Not the key table's Enter: neither ends the window nor starts a run.
xdotool key shift+Return ctrl+Return
state=$("$runner" --inner "$bin/windriver.exe" state | tr -d '\r') ||
    fail "Shift+Enter or Ctrl+Enter in the host field closed the window"
[ "$state" = "idle 0" ] || fail "after Shift+Enter and Ctrl+Enter the window is $state, not idle 0"
xdotool key Return
rows=$("$runner" --inner "$bin/windriver.exe" await | tr -d '\r')
[ "$rows" = "$expected" ] || fail "the typed trace gave $rows rows, not $expected"
xdotool key Escape
wait_program 10
[ "$status" -eq 0 ] || fail "the program ended with $status after Escape"
echo "typed a trace of $rows rows and closed with Escape"

start_program
took=$("$runner" --inner "$bin/windriver.exe" escape "$LUMIVANE_TESTNET_DEST_NAME" | tr -d '\r') ||
    fail "Escape during a run did not end the program"
wait_program 10
[ "$status" -eq 0 ] || fail "the program ended with $status after Escape during a run"
echo "Escape during a run ended the program in $took"
