# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Shell functions for tests that drive the real program on a virtual X display (Xvfb), sourced
# by the tests in this folder and by every other script that does (the screenshots, the Wine
# display sessions, the demo and package tests, the accessibility benchmark).
#
#   x11_start [XVFB_OPTION...]
#                      starts Xvfb on a free display, exports DISPLAY and sets X11_NUMBER;
#                      stopped on exit
#   x11_wait_window NAME [SECONDS]
#                      prints the id of the first visible window whose name is exactly NAME,
#                      waiting for it up to SECONDS (default 20); fails when none appears
#   x11_window_exists NAME
#                      succeeds when a visible window of exactly that name exists now
#   x11_focus WINDOW [SECONDS]
#                      gives WINDOW the keyboard focus and waits until the server says it has
#                      it (default 10 s); fails when it never gets it
#   x11_start_wm       starts IceWM on that display and waits until it manages the screen;
#                      stopped on exit
#   x11_start_atspi    starts a session bus of its own, exported, with the accessibility bus on
#                      it; skips when either is not installed
#   x11_stop_atspi     stops both
#   x11_skip MESSAGE   prints why the test is skipped and exits with CTest's skip code
#   process_threads PID
#                      prints the ids of the process's threads, one a line, sorted
#   new_threads PID BEFORE
#                      prints the ids of the process's threads that are not in BEFORE (an
#                      earlier output of process_threads)

# The program under test runs with the leak checker's suppressions for the desktop's libraries.
# Qt's libraries are built without frame pointers, so the quick unwinder stops at their first
# frame and a suppression could match only Qt's core library, which every allocation of the
# program goes through: the allocations' stacks are taken in full instead.
x11_here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$x11_here/lsan-suppressions.txt:print_suppressions=0"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"

x11_skip() {
    echo "SKIPPED: $*" >&2
    exit 77
}

# Xvfb finds a free display by trying to listen on its sockets, and its abstract socket lives
# in the network namespace it runs in: servers started in different namespaces (the tests run
# in test networks of their own) would all take display 0 and steal each other's file-system
# socket. So the tests reserve display numbers among themselves, with a folder that mkdir
# creates atomically and that names the server's process, so that a reservation whose server is
# gone (its test was killed) can be taken over.
x11_reserve_display() {
    local n mark owner
    for n in $(seq 20 299); do
        mark="/tmp/.lumivane-x11-$n"
        if ! mkdir "$mark" 2>/dev/null; then
            owner=$(cat "$mark/pid" 2>/dev/null || true)
            if [ -z "$owner" ] || kill -0 "$owner" 2>/dev/null; then
                continue
            fi
            # The server of this reservation is gone: its test was killed outright.
            rm -rf "$mark" "/tmp/.X11-unix/X$n"
            mkdir "$mark" 2>/dev/null || continue
        fi
        # A server that is not the tests' own may hold the number.
        if [ -e "/tmp/.X11-unix/X$n" ]; then
            rmdir "$mark"
            continue
        fi
        echo "$n"
        return 0
    done
    return 1
}

x11_start() {
    local tool
    for tool in Xvfb xdotool xprop xwininfo; do
        command -v "$tool" >/dev/null || x11_skip "$tool is not installed (Debian: xvfb, xdotool, x11-utils)"
    done
    local number fifo ready=""
    number=$(x11_reserve_display) || {
        echo "no free display number for Xvfb" >&2
        return 1
    }
    X11_NUMBER=$number
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    # -displayfd says when the server is ready. The caller may add listening options, such as
    # -listen tcp; by default the server listens on no TCP port.
    Xvfb ":$number" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset "$@" \
        3>"$fifo" >/dev/null 2>&1 &
    X11_SERVER=$!
    echo "$X11_SERVER" >"/tmp/.lumivane-x11-$number/pid"
    read -r -t 20 ready <"$fifo" || true
    rm -f "$fifo"
    if [ -z "$ready" ]; then
        x11_stop
        echo "Xvfb did not start on display :$number" >&2
        return 1
    fi
    export DISPLAY=":$number"
    trap 'x11_stop' EXIT
}

x11_stop() {
    if [ -n "${X11_SERVER:-}" ]; then
        kill "$X11_SERVER" 2>/dev/null || true
        wait "$X11_SERVER" 2>/dev/null || true
        X11_SERVER=""
    fi
    if [ -n "${X11_NUMBER:-}" ]; then
        rm -rf "/tmp/.lumivane-x11-$X11_NUMBER"
        X11_NUMBER=""
    fi
}

# Runs COMMAND every tenth of a second until it succeeds or SECONDS have passed.
x11_retry() {
    local tries=$(($1 * 10))
    shift
    while [ "$tries" -gt 0 ]; do
        "$@" && return 0
        sleep 0.1
        tries=$((tries - 1))
    done
    return 1
}

# Prints the id of the first visible window whose name is exactly NAME; fails when there is none.
x11_find_window() {
    local id
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && echo "$id"
}

x11_window_exists() {
    x11_find_window "$1" >/dev/null
}

x11_wait_window() {
    local name=$1 seconds=${2:-20}
    x11_retry "$seconds" x11_find_window "$name" && return 0
    echo "no window named '$name' appeared within $seconds s" >&2
    return 1
}

# A window that has just appeared may not be viewable yet, and the server refuses the focus to
# it then; keys typed before the focus has landed go to whatever window had it. So the focus is
# asked for again until the server reports it on the window.
x11_focus_once() {
    xdotool windowfocus --sync "$1" >/dev/null 2>&1 || true
    [ "$(xdotool getwindowfocus 2>/dev/null || true)" = "$1" ]
}

x11_focus() {
    local window=$1 seconds=${2:-10}
    x11_retry "$seconds" x11_focus_once "$window" && return 0
    echo "window $window never got the keyboard focus within $seconds s" >&2
    return 1
}

process_threads() {
    find "/proc/$1/task" -mindepth 1 -maxdepth 1 -printf '%f\n' 2>/dev/null | sort
}

new_threads() {
    comm -13 <(echo "$2") <(process_threads "$1")
}

# Starts IceWM, a window manager with title bars, a window menu of its own and a task bar, on
# the display that x11_start opened, with a configuration of its own (Japanese title font, no
# clock); waits until it manages the screen. Stopped on exit together with the server.
x11_start_wm() {
    command -v icewm >/dev/null || x11_skip "icewm is not installed (Debian: icewm)"
    X11_WM_CONFIG=$(mktemp -d)
    printf '%s\n' 'TitleFontNameXft="IPAPGothic:size=10"' 'TaskBarShowClock=0' \
        'TaskBarShowAPMStatus=0' 'TaskBarShowMailboxStatus=0' >"$X11_WM_CONFIG/preferences"
    ICEWM_PRIVCFG=$X11_WM_CONFIG icewm >/dev/null 2>&1 &
    X11_WM=$!
    trap 'x11_stop_wm; x11_stop' EXIT
    x11_retry 10 x11_wm_running || {
        echo "IceWM did not start on display $DISPLAY" >&2
        return 1
    }
}

x11_wm_running() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"
}

x11_start_atspi() {
    command -v dbus-launch >/dev/null || x11_skip "dbus-launch is not installed (Debian: dbus-x11)"
    [ -x /usr/libexec/at-spi-bus-launcher ] ||
        x11_skip "the accessibility bus is not installed (Debian: at-spi2-core)"
    eval "$(dbus-launch --sh-syntax)"
    /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
    X11_ATSPI=$!
}

x11_stop_atspi() {
    local process
    for process in ${X11_ATSPI:-} ${DBUS_SESSION_BUS_PID:-}; do
        kill "$process" 2>/dev/null || true
    done
    X11_ATSPI=""
}

x11_stop_wm() {
    if [ -n "${X11_WM:-}" ]; then
        kill "$X11_WM" 2>/dev/null || true
        wait "$X11_WM" 2>/dev/null || true
        X11_WM=""
    fi
    rm -rf "${X11_WM_CONFIG:-}"
}
