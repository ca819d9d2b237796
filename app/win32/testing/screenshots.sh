#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Pictures of the Windows program under Wine, in Wine's virtual desktop, which draws the frames,
# captions and menus: the main window after a trace of the test network, the version box over
# it, the main window's system menu, and the box that the start-up shows when Windows Sockets
# does not start.
#
# Usage (inside the network, in a Wine session):
#   scripts/testnet.sh run --variant silent-hop -- wine-display.sh --home DIR screenshots.sh BIN_DIR OUT_DIR
# BIN_DIR holds lumivane.exe, windriver.exe and the start-up's test program hopapp_test.exe,
# which shows the box with a stand-in for the sockets start that fails (the real program's
# start cannot be made to fail from outside); it runs under the program's name, which the box
# takes as its caption. The pictures land in OUT_DIR. With LUMIVANE_WINE_LOCALE=en_US they show
# the program under an English system's code page, and with LUMIVANE_WINE_DPI=N at a display
# scale of N dots per inch (wine-display.sh); the hop table's column widths at that scale are
# printed.
set -euo pipefail

runner=$1
bin=$2
out=$3
mkdir -p "$out"
"$runner" --inner "$bin/lumivane.exe" &
"$runner" --inner "$bin/windriver.exe" trace "$LUMIVANE_TESTNET_DEST_NAME" >/dev/null
rect=$("$runner" --inner "$bin/windriver.exe" rect | tr -d '\r')
columns=$("$runner" --inner "$bin/windriver.exe" columns | tr -d '\r')
echo "main window $rect, column widths $columns at ${LUMIVANE_WINE_DPI:-96} dots per inch"
# The system menu reaches below a window that is not much taller than it.
width=${rect%%x*}
rest=${rect#*x}
height=${rest%%+*}
menu_rect="${width}x$((height > 300 ? height : 300))+0+0"
sleep 0.5
import -window root -crop "$rect" +repage "$out/windows-main-window.png"
"$runner" --inner "$bin/windriver.exe" version
sleep 0.5
import -window root -crop "$rect" +repage "$out/windows-version-box.png"
"$runner" --inner "$bin/windriver.exe" dismiss
"$runner" --inner "$bin/windriver.exe" sysmenu
sleep 0.5
import -window root -crop "$menu_rect" +repage "$out/windows-system-menu.png"
"$runner" --inner "$bin/windriver.exe" close

# The start-up's box, held open for the picture; the desktop around it is cut away.
box_dir="$WINEPREFIX/drive_c/box"
mkdir -p "$box_dir"
cp "$bin/hopapp_test.exe" "$box_dir/lumivane.exe"
LUMIVANE_HOLD_BOX_MS=3000 "$runner" --inner "$box_dir/lumivane.exe" \
    --gtest_filter=SocketsFailure.ShowsTheMessageBoxAndNoWindow >/dev/null &
box_test=$!
sleep 2
import -window root "$out/windows-sockets-failure.png"
# Twice: first the display around Wine's desktop, then the desktop around the box.
convert "$out/windows-sockets-failure.png" -trim +repage -fuzz 10% -trim +repage \
    "$out/windows-sockets-failure.png"
wait "$box_test"
echo "pictures in $out"
