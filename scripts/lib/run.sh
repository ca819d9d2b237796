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
        env "${runtime[@]}" HOME="${home:-/}" USER="$user" LOGNAME="$user"
}
