# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Wine prefix functions shared by the runners of the build's Windows programs
# (tests/windows/wine-run.sh and app/win32/testing/wine-display.sh), sourced by both.
#
#   wine_in PREFIX COMMAND [ARG...]
#                      runs a Wine command (wine, wineserver, wineboot) for PREFIX
#   wine_copy_prefix FROM TO
#                      fills the empty folder TO with a copy of prefix FROM for a session of
#                      its own
#   wine_end_prefix PREFIX
#                      ends every Wine process of PREFIX and waits until they have gone
#   wine_service_dll PROGRAM
#                      prints the "ICMP.DLL" beside PROGRAM (in any case of its name), or
#                      nothing when there is none
#   wine_put_system_dll PREFIX FILE
#                      puts FILE into the system folder of PREFIX, a prefix of a session's own,
#                      in place of the system's library of that name

# Debian's Wine server keeps its socket in a new folder under $TMPDIR, named in the prefix, and
# a client looks for it there under its own $TMPDIR; every Wine command of a prefix therefore
# runs with the same one, a folder in the prefix, so that the server's folders go with the
# prefix instead of piling up in /tmp.
wine_in() {
    local prefix=$1
    shift
    mkdir -p "$prefix/.server"
    WINEPREFIX="$prefix" TMPDIR="$prefix/.server" "$@"
}

# The system files are linked, not copied, as the programs only read them; Wine writes its
# registry files anew, so those are copied. FROM's server hint stays behind.
wine_copy_prefix() {
    cp -al "$1/dosdevices" "$1/drive_c" "$2/"
    cp -a "$1/"*.reg "$1/.update-timestamp" "$2/"
}

wine_end_prefix() {
    wine_in "$1" wineserver -k 2>/dev/null || true
    wine_in "$1" wineserver -w 2>/dev/null || true
}

# The program loads "ICMP.DLL" from the system folder only, so a test's stand-in for the echo
# service beside it reaches the program through the system folder of the test's own prefix.
wine_service_dll() {
    find "$(dirname "$1")" -maxdepth 1 -type f -iname icmp.dll -print -quit
}

# The copied prefix's system files are links to the shared prefix's: the link goes first, so
# that the shared file is left as it is.
wine_put_system_dll() {
    local target
    target="$1/drive_c/windows/system32/$(basename "$2" | tr '[:upper:]' '[:lower:]')"
    rm -f "$target"
    cp "$2" "$target"
}
