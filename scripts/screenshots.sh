#!/usr/bin/env bash
# Takes screenshots (PNG) of the program for anyone to look at: the main window after a trace of
# the test network, its system menu, the version box, and the message box of a sockets service
# that does not start. Builds what it needs first. Run it as root (the test network is made of
# network namespaces):
#   scripts/screenshots.sh [TESTNET OPTIONS...]
#   BUILD_DIR=... scripts/screenshots.sh
# TESTNET OPTIONS go to scripts/testnet.sh run, for example --routers 6 --variant silent-hop.
# The pictures land in <build>/screenshots/: main-window.png, system-menu.png, version-box.png
# sockets-failure.png and desktop.png (the whole screen, with the task bar). A window manager
# with a task bar (IceWM) draws the title bars when it is installed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

if [ "${1:-}" != "--inside" ]; then
    build="${BUILD_DIR:-$root/build/test}"
    "$root/scripts/install-deps.sh"
    if [ ! -f "$build/build.ninja" ]; then
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DLUMIVANE_WERROR=ON -DLUMIVANE_SANITIZE=address,undefined
    fi
    cmake --build "$build" --target lumivane lumivane_icmp lumivane-nosockets
    mkdir -p "$build/screenshots"
    exec "$root/scripts/testnet.sh" run "$@" -- "$0" --inside "$build"
fi

# Inside the test network's client namespace from here on.
build=$2
out="$build/screenshots"
bin="$build/bin"
source "$root/tests/app/x11.sh"
x11_start
if command -v icewm >/dev/null; then
    # A configuration of its own: a title font with Japanese glyphs, and no clock in the task
    # bar, so that the pictures only change when the program does.
    icewm_config=$(mktemp -d)
    printf '%s\n' 'TitleFontNameXft="IPAPGothic:size=10"' 'TaskBarShowClock=0' \
        'TaskBarShowAPMStatus=0' 'TaskBarShowMailboxStatus=0' >"$icewm_config/preferences"
    ICEWM_PRIVCFG=$icewm_config icewm >/dev/null 2>&1 &
    wm=$!
    trap 'kill "$wm" 2>/dev/null || true; rm -rf "${icewm_config:-}"; x11_stop' EXIT
    for _ in $(seq 1 50); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.1
    done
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
# The run's worker thread ends when the trace has; a silent hop costs 30 seconds.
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
