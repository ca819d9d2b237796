#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The screenshots' part inside the test network's client namespace: a virtual display with a
# window manager, the program traced to the network's destination, and the pictures taken.
# scripts/screenshots.sh starts it through scripts/testnet.sh run.
#   screenshots-in-testnet.sh BUILD_DIR
# The program comes from BUILD_DIR/bin; the pictures land in BUILD_DIR/screenshots.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build=$1
out="$build/screenshots"
bin="$build/bin"
# shellcheck source=tests/app/x11.sh
source "$root/tests/app/x11.sh"
# shellcheck disable=SC2119  # Its arguments are Xvfb's options; none are needed here.
x11_start
# IceWM draws the title bars and the task bar the pictures show, with a configuration of its own
# (tests/app/x11.sh): a title font with Japanese glyphs and no clock, so that the pictures only
# change when the program does.
if command -v icewm >/dev/null; then
    x11_start_wm
fi

# The window's place on the screen, inner (client) area: x y width height.
client_area() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
        /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}'
}

"$bin/lumivane" 2>"$out/lumivane.log" &
program=$!
window=$(x11_wait_window "Lumivane Version1.00")
x11_focus "$window" || true
sleep 0.5
idle=$(process_threads "$program")
xdotool type --delay 20 "$LUMIVANE_TESTNET_DEST_NAME"
xdotool key Return
# The run's worker thread ends when the trace has; a silent hop costs the run's whole probe
# time-out (kRunTimeoutMs in app/run/hoprun.h).
sleep 0.5
worker=$(new_threads "$program" "$idle")
for _ in $(seq 1 1200); do
    [ -n "$(new_threads "$program" "$idle" | grep -Fx -f <(echo "$worker") || true)" ] || break
    sleep 0.1
done
sleep 0.5
import -frame -window "$window" "$out/main-window.png"
echo "main window: $out/main-window.png"
import -window root "$out/desktop.png"
echo "desktop: $out/desktop.png"

# The system menu, opened by a right click on the window outside its controls.
read -r x y w h < <(client_area "$window")
xdotool mousemove $((x + 3)) $((y + h - 3)) click 3
sleep 0.5
import -window root -crop "$((w + 40))x$((h + 80))+0+0" "$out/system-menu.png"
echo "system menu: $out/system-menu.png"
# The version item by its mnemonic.
xdotool key a
box=$(x11_wait_window "Lumivaneのﾊﾞｰｼﾞｮﾝ情報")
sleep 0.5
import -frame -window "$box" "$out/version-box.png"
echo "version box: $out/version-box.png"
x11_focus "$box" || true
xdotool key Return
sleep 0.3
x11_focus "$window" || true
xdotool key Escape
wait "$program" || true

"$bin/lumivane-nosockets" "$bin/lumivane" 2>>"$out/lumivane.log" &
program=$!
message=$(x11_wait_window lumivane)
sleep 0.5
import -frame -window "$message" "$out/sockets-failure.png"
echo "sockets failure: $out/sockets-failure.png"
x11_focus "$message" || true
xdotool key Return
wait "$program" || true
