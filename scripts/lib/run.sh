# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Shell functions of the run command, sourced by scripts/run.sh and by its part inside the demo
# network, scripts/run-in-demo.sh.
#
#   say MESSAGE...         prints "run: MESSAGE" on standard error
#   invoking_user PROGRAM  prints, one word a line, the command prefix that runs PROGRAM as the
#                          user who started the run command through sudo, with the display, its
#                          authority file and everything else in the environment kept, and that
#                          user's own home and names; prints nothing (the caller itself runs
#                          it) when there is no such user or that user cannot reach PROGRAM
#       mapfile -t as_user < <(invoking_user PROGRAM); "${as_user[@]}" PROGRAM
#   session_bus_env RUNTIME_DIR
#                          prints the setting of DBUS_SESSION_BUS_ADDRESS for the program of a
#                          user whose runtime folder is RUNTIME_DIR (may be empty): the address
#                          handed on to the run command, or that folder's bus, or, where the
#                          user has no session bus, one that starts none
#   setup_failed           says that the Debian packages could not be installed, and exits
#                          with the run command's code for it, 3

say() {
    echo "run: $*" >&2
}

invoking_user() {
    local user=${SUDO_USER:-}
    if [ "$(id -u)" -ne 0 ] || [ -z "$user" ] || [ "$user" = root ]; then
        return 0
    fi
    local uid gid home
    if ! uid=$(id -u "$user" 2>/dev/null) || ! gid=$(id -g "$user" 2>/dev/null); then
        say "no user '$user' here; the program runs as root"
        return 0
    fi
    if ! setpriv --reuid="$uid" --regid="$gid" --init-groups test -x "$1"; then
        say "$user cannot reach $1; the program runs as root"
        return 0
    fi
    home=$(getent passwd "$user" | cut -d: -f6)
    # Root's runtime folder is no place for the user's; the user's own, where there is one.
    local runtime=(-u XDG_RUNTIME_DIR)
    if [ -d "/run/user/$uid" ] && [ "$(stat -c %u "/run/user/$uid")" = "$uid" ]; then
        runtime=("XDG_RUNTIME_DIR=/run/user/$uid")
    fi
    printf '%s\n' setpriv --reuid="$uid" --regid="$gid" --init-groups \
        env "${runtime[@]}" "$(session_bus_env "/run/user/$uid")" HOME="${home:-/}" \
        USER="$user" LOGNAME="$user"
}

# Qt's accessibility bridge asks for the session bus as the program's first window opens.
# Where there is none (a display reached through ssh -X, a virtual one, a session without a
# bus), the D-Bus library would start one of its own, `dbus-launch --autolaunch` with a
# `dbus-daemon --session`, which stays for as long as the X display does, long after the
# program has ended. An address that names no transport makes the library fail at once
# instead; with no bus there is no assistive technology to reach anyway.
session_bus_env() {
    if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
        echo "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS"
    elif [ -n "$1" ] && [ -S "$1/bus" ]; then
        echo "DBUS_SESSION_BUS_ADDRESS=unix:path=$1/bus"
    else
        echo "DBUS_SESSION_BUS_ADDRESS=disabled:"
    fi
}

setup_failed() {
    say "set-up failed: the Debian packages that the run needs could not be installed (the reason is above)"
    exit 3
}
