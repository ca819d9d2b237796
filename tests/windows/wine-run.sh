#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a Windows program of the build under Wine, the way the Windows tests need it: with the
# build's own Wine prefix (never the user's ~/.wine), Wine's messages silenced, and the Japanese
# locale, which gives the program the ANSI code page 932 it was made for; or, with
# LUMIVANE_WINE_LOCALE=en_US, the English locale, whose ANSI code page 1252 is that of most
# systems that are not Japanese.
#
#   wine-run.sh --home DIR [--private] PROGRAM [ARG...]
#   wine-run.sh --home DIR --prepare     make the prefix and the locale, and nothing else
#   wine-run.sh --home DIR --end         end every Wine process of the shared prefix
#
# DIR/prefix is the shared prefix, made with `wineboot -i` on first use (under a lock, so that
# programs started at once make it once), and DIR/locale the locale (ja_JP.UTF-8, or
# en_US.UTF-8), made with localedef without touching the machine's own locales. Wine takes the
# ANSI code page from the locale a program starts in, so one prefix serves both.
#
# --private runs the program in a copy of the prefix of its own, whose Wine server and service
# processes start with it, in the network namespace it was started in, and end with it: for
# programs that send echo requests through Wine's own ICMP.DLL, whose sockets Wine's service
# processes open in their own namespace. The copy is removed afterwards.
#
# The programs load "ICMP.DLL" from the system folder only. A program with an "ICMP.DLL" beside
# it (a test's scripted echo service) therefore always runs in a copy of its own, with that
# library in the copy's system folder in place of Wine's; and the program runs from a folder of
# the copy without it, so that a program that links the library itself (to script it) finds the
# very module that the engine loads, not a second one from its own folder.
#
# Exits with the program's exit code.
set -euo pipefail

home=""
private=0
action=run
while [ $# -gt 0 ]; do
    case "$1" in
        --home) home="$2"; shift 2 ;;
        --private) private=1; shift ;;
        --prepare) action=prepare; shift ;;
        --end) action=end; shift ;;
        *) break ;;
    esac
done
if [ -z "$home" ]; then
    echo "wine-run.sh: --home DIR is required" >&2
    exit 2
fi

export WINEDEBUG=-all
# No prompts to install Mono or Gecko: the tests need neither. A native "ICMP.DLL" comes before
# Wine's built-in one, as Windows has only the file: the scripted one in the system folder, and
# any other that the system's search finds first.
export WINEDLLOVERRIDES="mscoree,mshtml=;icmp=n,b"
export WINEARCH=win32
export LOCPATH="$home/locale"
locale="${LUMIVANE_WINE_LOCALE:-ja_JP}.UTF-8"
# shellcheck source=tests/windows/wine-prefix.sh
. "$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh"

wine_marlett=/usr/share/wine/fonts/marlett.ttf

prepare() {
    mkdir -p "$home"
    exec 9>"$home/.lock"
    flock 9
    if [ ! -d "$LOCPATH/$locale" ]; then
        mkdir -p "$LOCPATH"
        # localedef warns about the locale's definitions and exits with 1 for warnings alone.
        localedef -i "${locale%.UTF-8}" -f UTF-8 "$LOCPATH/$locale" 2>/dev/null || true
        if [ ! -d "$LOCPATH/$locale" ]; then
            echo "wine-run.sh: localedef could not make $locale (Debian package locales)" >&2
            exit 1
        fi
    fi
    if [ ! -f "$home/prefix/system.reg" ]; then
        rm -rf "$home/prefix.new"
        wine_in "$home/prefix.new" wineboot -i >/dev/null 2>&1
        wine_in "$home/prefix.new" wineserver -w
        # Wine draws the captions' buttons and the system menu's marks with its font Marlett
        # (Debian package fonts-wine), but Debian's Wine looks for TrueType fonts in the prefix's
        # own font folder and the system's font folders, not in its own: without a copy there,
        # the close box reads "r" and the menu's marks are letters and digits.
        if [ ! -f "$wine_marlett" ]; then
            echo "wine-run.sh: no $wine_marlett (Debian package fonts-wine)" >&2
            exit 1
        fi
        cp "$wine_marlett" "$home/prefix.new/drive_c/windows/Fonts/"
        rm -rf "$home/prefix"
        mv "$home/prefix.new" "$home/prefix"
    fi
    exec 9>&-
}

# Two clients that find no server both start one, and the loser's client then fails with
# "chdir to .../server-...: No such file or directory". The server is therefore started here,
# one command at a time under the lock, before any program of the prefix; it stays until a
# minute after its last client. A server already running makes this one end at once.
start_server() {
    exec 9>"$home/.lock"
    flock 9
    # With none of this script's descriptors, which the server would otherwise hold as long as
    # it runs: the lock's, and the output that the test's runner reads to its end. The same for
    # the service processes that Wine starts with a new server's first program and keeps while
    # the server runs: they start here, from a program with none of them.
    if wine_in "$1" wineserver -p60 9>&- </dev/null >/dev/null 2>&1; then
        wine_in "$1" wineboot 9>&- </dev/null >/dev/null 2>&1 || true
    fi
    exec 9>&-
}

case "$action" in
    prepare)
        prepare
        exit 0
        ;;
    end)
        if [ -d "$home/prefix" ]; then
            wine_end_prefix "$home/prefix"
        fi
        exit 0
        ;;
esac

if [ $# -eq 0 ]; then
    echo "wine-run.sh: no program given" >&2
    exit 2
fi
prepare
export LANG="$locale" LC_ALL="$locale"
unset LANGUAGE
service_dll=$(wine_service_dll "$1")
if [ -n "$service_dll" ]; then
    private=1
fi
if [ "$private" -eq 0 ]; then
    start_server "$home/prefix"
    export WINEPREFIX="$home/prefix" TMPDIR="$home/prefix/.server"
    exec wine "$@"
fi

private_prefix="$(mktemp -d "$home/private.XXXXXX")"
# shellcheck disable=SC2317  # Called by the trap below.
end_private() {
    wine_end_prefix "$private_prefix"
    rm -rf "$private_prefix"
}
trap end_private EXIT
trap 'exit 143' TERM INT
wine_copy_prefix "$home/prefix" "$private_prefix"
if [ -n "$service_dll" ]; then
    wine_put_system_dll "$private_prefix" "$service_dll"
    mkdir "$private_prefix/drive_c/program"
    cp "$1" "$private_prefix/drive_c/program/"
    set -- "$private_prefix/drive_c/program/$(basename "$1")" "${@:2}"
fi
status=0
wine_in "$private_prefix" wine "$@" || status=$?
exit "$status"
