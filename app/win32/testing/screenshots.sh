#!/usr/bin/env bash
# Pictures of the Windows program under Wine, in Wine's virtual desktop, which draws the frames,
# captions and menus: the main window after a trace of the test network, the version box over
# it, and the main window's system menu.
#
# Usage (inside the network, in a Wine session):
#   scripts/testnet.sh run --variant silent-hop -- wine-display.sh --home DIR screenshots.sh BIN_DIR OUT_DIR
# BIN_DIR holds lumivane.exe and windriver.exe; the pictures land in OUT_DIR.
set -euo pipefail

runner=$1
bin=$2
out=$3
mkdir -p "$out"
"$runner" --inner "$bin/lumivane.exe" &
"$runner" --inner "$bin/windriver.exe" trace "$LUMIVANE_TESTNET_DEST_NAME" >/dev/null
rect=$("$runner" --inner "$bin/windriver.exe" rect | tr -d '\r')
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
echo "pictures in $out"
