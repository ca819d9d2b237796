#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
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
# shellcheck source=scripts/lib/build.sh
source "$root/scripts/lib/build.sh"

build="${BUILD_DIR:-$root/build/test}"
lumivane_build test "$build" lumivane lumivane_icmp lumivane-nosockets
mkdir -p "$build/screenshots"
exec "$root/scripts/testnet.sh" run "$@" -- "$root/scripts/screenshots-in-testnet.sh" "$build"
