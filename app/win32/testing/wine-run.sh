#!/usr/bin/env bash
# Runs a Windows program, or a script that runs several, under Wine on a virtual X display, in
# the test prefix that make-wine-prefix.sh made, with the Japanese locale's ANSI code page 932.
#
# Usage: wine-run.sh [--keep] PROGRAM.exe|SCRIPT [ARG...]
#   The first call starts a session: a virtual display (Xvfb) and a Wine server of its own,
#   started here, in the network namespace of this call, because Wine's sockets belong to its
#   server's namespace. Every Wine process of the prefix is ended and the display stopped when
#   the session ends. A SCRIPT gets this runner as its first argument, to start programs inside
#   the session; such inner calls (--keep) run the program and leave the session alone.
#
# Environment: LUMIVANE_WINEPREFIX (the prefix) and LUMIVANE_WINE_LOCALES (the folder with
# ja_JP.UTF-8), both as make-wine-prefix.sh made them.
set -euo pipefail

self="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")"
keep=""
if [ "${1:-}" = "--keep" ]; then
    keep=1
    shift
fi
[ $# -ge 1 ] || { echo "usage: wine-run.sh [--keep] PROGRAM.exe|SCRIPT [ARG...]" >&2; exit 2; }

export WINEPREFIX="${LUMIVANE_WINEPREFIX:?the test prefix is not set}"
export LOCPATH="${LUMIVANE_WINE_LOCALES:?the locale folder is not set}"
# The locale is Wine's alone: this shell has no such locale and would complain.
wine() { LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 command wine "$@"; }
export WINEDEBUG=-all
# Mono and Gecko are never wanted; a crash ends the process instead of starting the debugger;
# the echo service is the system's (Wine's own) unless the caller chose otherwise.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-icmp=b};mscoree,mshtml=;winedbg.exe=d"

run() {
    case "$1" in
    *.exe) wine "$@" ;;
    *) "$@" ;;
    esac
}

if [ -n "$keep" ] || [ -n "${LUMIVANE_WINE_SESSION:-}" ]; then
    run "$@"
    exit
fi

# shellcheck source=tests/app/x11.sh
. "$(dirname "$self")/../../../tests/app/x11.sh"
command -v wine >/dev/null || x11_skip "wine is not installed"
[ -d "$WINEPREFIX" ] || x11_skip "the test prefix $WINEPREFIX was not made"
# shellcheck disable=SC2119  # Its arguments are Xvfb's options; none are needed here.
x11_start
# A server of this prefix from another namespace would own the sockets of this session.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
export LUMIVANE_WINE_SESSION=1
# shellcheck disable=SC2317  # Called by the trap.
end_session() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    x11_stop
}
trap end_session EXIT
status=0
case "$1" in
*.exe) wine "$@" || status=$? ;;
*) "$1" "$self" "${@:2}" || status=$? ;;
esac
exit "$status"
