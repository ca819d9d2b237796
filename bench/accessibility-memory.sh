#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The program's memory while a screen reader reads it: runs TRACES traces (default 200) of the
# test network with an accessibility client attached that reads every cell of the hop table
# several times a second, and prints the program's resident memory every 50 traces. Without a
# leak the figures level off after the first traces. Build a Release program first; run as root
# (the test network is made of network namespaces):
#   bench/accessibility-memory.sh BIN_DIR [TRACES]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [ "${1:-}" != "--inside" ]; then
    exec "$here/../scripts/testnet.sh" run -- "$0" --inside "$@"
fi
bin=$2
traces=${3:-200}
# shellcheck source=tests/app/x11.sh
source "$here/../tests/app/x11.sh"
# shellcheck disable=SC2119  # Its arguments are Xvfb's options; none are needed here.
x11_start
x11_start_atspi
program=""
reader=""
cleanup() {
    for process in $program $reader; do
        kill "$process" 2>/dev/null || true
    done
    x11_stop_atspi
    x11_stop
}
trap cleanup EXIT

# The client: reads every child of the table, as a screen reader reviewing it does.
/usr/bin/python3 - <<'PY' &
import pyatspi
from gi.repository import GLib


def table(acc, depth=0):
    if acc is None or depth > 4:
        return None
    if acc.getRoleName() in ("table", "tree", "tree table"):
        return acc
    for i in range(acc.childCount):
        found = table(acc.getChildAtIndex(i), depth + 1)
        if found is not None:
            return found
    return None


def read():
    try:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "lumivane":
                hops = table(app)
                for i in range(hops.childCount if hops else 0):
                    cell = hops.getChildAtIndex(i)
                    if cell is not None:
                        cell.name
    except Exception:
        pass
    return True


GLib.timeout_add(150, read)
pyatspi.Registry.registerEventListener(lambda event: None, "focus:")
pyatspi.Registry.start()
PY
reader=$!
sleep 1
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$bin/lumivane" 2>/dev/null &
program=$!
window=$(x11_wait_window "Lumivane Version1.00")
x11_focus "$window"
sleep 1
xdotool type --delay 5 "$LUMIVANE_TESTNET_DEST"
resident() {
    awk '/VmRSS/ {print $2}' "/proc/$program/status"
}
for i in $(seq 0 "$traces"); do
    if [ $((i % 50)) -eq 0 ] || [ "$i" -eq "$traces" ]; then
        echo "after $i traces: resident memory $(resident) kB"
    fi
    [ "$i" -eq "$traces" ] && break
    xdotool key Return
    sleep 0.4
done
