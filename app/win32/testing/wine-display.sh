#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a Windows program of the build, or a script that runs several, under Wine on a virtual X
# display, for the tests and pictures of the Windows program's windows.
#
#   wine-display.sh --home DIR PROGRAM.exe|SCRIPT [ARG...]
#   wine-display.sh --inner PROGRAM.exe [ARG...]
#
# The first form is a session: it has tests/windows/wine-run.sh make the build's shared prefix
# and locale in DIR (once), runs in a copy of that prefix of its own with a Wine server of its
# own, started here, in the network namespace of the call (Wine's sockets belong to its
# server's namespace), and on a virtual display (Xvfb) of its own; every Wine process of the
# copy is ended, the copy removed and the display stopped when the session ends. A SCRIPT gets
# this runner as its first argument; it starts programs inside the session with --inner.
#
# The copy's settings: every program runs in a virtual desktop of Wine's own, which draws the
# frames, captions and system menus and keeps the keyboard focus itself, so that no window
# manager is needed; and the templates' font "ＭＳ Ｐゴシック" and the menu and caption font
# "MS UI Gothic", which Wine lacks, are both IPAPGothic, so that Japanese texts render instead
# of boxes. The programs load "ICMP.DLL" from the system folder only: an "ICMP.DLL" beside the
# PROGRAM.exe of a session (a test's held echo service) goes into the copy's system folder in
# place of Wine's own, unless LUMIVANE_WINE_ICMP=b asks for Wine's; and a native "ICMP.DLL"
# always comes before Wine's built-in one, as Windows has only the file, so that a library
# planted beside a program is found wherever the system's own search would find it. With
# LUMIVANE_WINE_DPI=N the copy's display runs at N dots per inch (its LogPixels, which Windows
# sets from the display scale: 96 at 100 %, 120 at 125 %, 144 at 150 %, 192 at 200 %); without
# it at 96.
#
# Exits with the program's or the script's exit code; 77 (skipped) when Wine or Xvfb is missing.
set -euo pipefail

self="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")"
root="$(cd "$(dirname "$self")/../../.." && pwd)"

export WINEDEBUG=-all WINEARCH=win32
# No Mono or Gecko prompts, and a crash ends the process instead of starting the debugger. The
# libraries named in LUMIVANE_WINE_NATIVE (comma-separated, such as "wsock32,comctl32") are
# taken natively first as well, as "ICMP.DLL" always is.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d;icmp=n,b${LUMIVANE_WINE_NATIVE:+;$LUMIVANE_WINE_NATIVE=n,b}"
# shellcheck source=tests/windows/wine-prefix.sh
. "$root/tests/windows/wine-prefix.sh"
# The session's prefix, and the locale (Japanese, or English with LUMIVANE_WINE_LOCALE=en_US, as
# for tests/windows/wine-run.sh), which is Wine's alone: this shell need not have it.
locale="${LUMIVANE_WINE_LOCALE:-ja_JP}.UTF-8"
wine() { LANG="$locale" LC_ALL="$locale" wine_in "$WINEPREFIX" command wine "$@"; }
dpi="${LUMIVANE_WINE_DPI:-96}"
case "$dpi" in
    '' | *[!0-9]*)
        echo "wine-display.sh: LUMIVANE_WINE_DPI must be a number of dots per inch, not $dpi" >&2
        exit 2
        ;;
esac

if [ "${1:-}" = "--inner" ]; then
    shift
    : "${WINEPREFIX:?--inner runs only inside a session}"
    wine "$@"
    exit
fi
if [ "${1:-}" != "--home" ] || [ $# -lt 3 ]; then
    echo "usage: wine-display.sh --home DIR PROGRAM.exe|SCRIPT [ARG...]" >&2
    exit 2
fi
mkdir -p "$2"
home="$(cd "$2" && pwd)"  # Wine takes only an absolute prefix.
shift 2

# shellcheck source=tests/app/x11.sh
. "$root/tests/app/x11.sh"
# Not `command -v`, which would find the function above.
type -P wine >/dev/null || x11_skip "wine is not installed"
"$root/tests/windows/wine-run.sh" --home "$home" --prepare
export LOCPATH="$home/locale"
WINEPREFIX="$(mktemp -d "$home/display.XXXXXX")"
export WINEPREFIX
# The settings above go into the copy's user registry.
wine_copy_prefix "$home/prefix" "$WINEPREFIX"
cat >>"$WINEPREFIX/user.reg" <<'REG'

[Software\\Wine\\Explorer] 0
"Desktop"="Default"

[Software\\Wine\\Fonts\\Replacements] 0
"MS UI Gothic"="IPAPGothic"
"\xff2d\xff33 \xff30\x30b4\x30b7\x30c3\x30af"="IPAPGothic"
REG
# The display scale, and the desktop, which grows with it as the windows do, from 1024 x 768 at
# 100 %.
desktop_width=$((1024 * dpi / 96))
desktop_height=$((768 * dpi / 96))
desktop="${desktop_width}x$desktop_height"
printf '\n[Software\\\\Wine\\\\Explorer\\\\Desktops] 0\n"Default"="%s"\n' "$desktop" \
    >>"$WINEPREFIX/user.reg"
printf '\n[Control Panel\\\\Desktop] 0\n"LogPixels"=dword:%08x\n' "$dpi" >>"$WINEPREFIX/user.reg"
case "$1" in
    *.exe)
        service_dll=$(wine_service_dll "$1")
        if [ -n "$service_dll" ] && [ "${LUMIVANE_WINE_ICMP:-}" != b ]; then
            wine_put_system_dll "$WINEPREFIX" "$service_dll"
        fi
        ;;
esac

# shellcheck disable=SC2317  # Called by the trap.
end_session() {
    wine_end_prefix "$WINEPREFIX"
    rm -rf "$WINEPREFIX"
    x11_stop
}
# The display's own size, unless the desktop needs a larger one.
if [ "$desktop_width" -gt 1280 ] || [ "$desktop_height" -gt 1024 ]; then
    x11_start -screen 0 "${desktop}x24"
else
    # shellcheck disable=SC2119  # Its arguments are Xvfb's options; none are needed here.
    x11_start
fi
trap end_session EXIT
trap 'exit 143' TERM INT
# Started before any program, and kept until the session ends: two programs that start at once
# and find no server both start one, and the loser then fails with "chdir to
# .../server-...: No such file or directory". Without this script's output, which the test's
# runner reads to its end and the server would otherwise hold until the session ends.
wine_in "$WINEPREFIX" wineserver -p </dev/null >/dev/null 2>&1
status=0
case "$1" in
    *.exe) wine "$@" || status=$? ;;
    *) "$1" "$self" "${@:2}" || status=$? ;;
esac
exit "$status"
