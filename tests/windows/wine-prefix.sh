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
