#!/usr/bin/env bash
# Runs Lumivane. Sets up what it needs first: installs the Debian packages it lacks (quickly
# when they are there) and makes a plain Release build in build/release (quickly when it is up
# to date). Then it starts the program, by default on a demo network of real Linux routers in
# network namespaces on this machine (scripts/testnet.sh --variant demo): six hops, names for
# most of them, one hop that stays silent, and a destination that answers to a name. The demo
# needs root for its namespaces; the program itself runs as the user who called sudo.
#
# Usage:
#   sudo scripts/run.sh              the demo network; close the window to remove it again
#   scripts/run.sh --real            the machine's real network, no namespaces, no root needed
#   sudo scripts/run.sh --vnc[=PORT] the demo without a display: the window through a VNC
#                                    server on 127.0.0.1:PORT of this machine (default 5901)
#   scripts/run.sh --program PATH    runs PATH (an installed /usr/bin/lumivane, say) instead of
#                                    the Release build, and installs and builds nothing
#   BUILD_DIR=... scripts/run.sh     builds and runs in another folder
#
# Exit codes: the program's, or 1 when it cannot start (no display, no root for the demo),
# or 2 for a usage error.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
self="$root/scripts/run.sh"

say() {
    echo "run: $*" >&2
}

usage() {
    sed -n '2,/^set -euo/p' "$0" | sed -e '/^set -euo/d' -e 's/^# \{0,1\}//' >&2
    exit 2
}

# Sets `as_user` to the command prefix that runs PROGRAM as the user who started this script
# through sudo, with the display, its authority file and everything else in the environment
# kept, and that user's own home and names; to nothing (the caller itself) when there is no
# such user or that user cannot reach PROGRAM.
#   invoking_user PROGRAM; "${as_user[@]}" PROGRAM
invoking_user() {
    as_user=()
    local user=${SUDO_USER:-}
    if [ "$(id -u)" -ne 0 ] || [ -z "$user" ] || [ "$user" = root ]; then
        return
    fi
    local uid gid home
    if ! uid=$(id -u "$user" 2>/dev/null) || ! gid=$(id -g "$user" 2>/dev/null); then
        say "no user '$user' here; the program runs as root"
        return
    fi
    if ! setpriv --reuid="$uid" --regid="$gid" --init-groups test -x "$1"; then
        say "$user cannot reach $1; the program runs as root"
        return
    fi
    home=$(getent passwd "$user" | cut -d: -f6)
    # Root's runtime folder is no place for the user's; the user's own, where there is one.
    local runtime=(-u XDG_RUNTIME_DIR)
    if [ -d "/run/user/$uid" ] && [ "$(stat -c %u "/run/user/$uid")" = "$uid" ]; then
        runtime=(XDG_RUNTIME_DIR="/run/user/$uid")
    fi
    as_user=(setpriv --reuid="$uid" --regid="$gid" --init-groups
        env "${runtime[@]}" HOME="${home:-/}" USER="$user" LOGNAME="$user")
}

# Succeeds when DISPLAY names an X server over TCP on this machine's loopback, as `ssh -X`
# sets it up (localhost:10.0). Prints the display number.
loopback_tcp_display() {
    case "${DISPLAY:-}" in
        localhost:* | 127.0.0.1:*)
            local number=${DISPLAY#*:}
            number=${number%%.*}
            [[ "$number" =~ ^[0-9]+$ ]] || return 1
            echo "$number"
            ;;
        *) return 1 ;;
    esac
}

# The part of the run inside the demo network's client namespace, as root: the bridges a
# display or the VNC port needs across the namespace's border, the line that says what to
# type, and the program itself, as the invoking user.
#   run.sh --inside PROGRAM
run_inside() {
    local program=$1
    local host_netns=${LUMIVANE_RUN_HOST_NETNS:?}
    local vnc_port=${LUMIVANE_RUN_VNC_PORT:-}
    unset LUMIVANE_RUN_HOST_NETNS LUMIVANE_RUN_VNC_PORT
    bridges=()
    child=""
    # testnet.sh asks this shell to end with SIGTERM; the program, started in the background
    # so that this shell hears the request at once, is asked in turn, and ends its run in its
    # own orderly way.
    trap 'if [ -n "$child" ]; then kill -TERM "$child" 2>/dev/null || true; fi' TERM INT HUP
    trap 'for b in "${bridges[@]}"; do kill "$b" 2>/dev/null || true; done' EXIT

    # A bridge dies with this shell (parent-death signal), so that none outlives the network.
    #   bridge NETNS LISTEN-PORT TARGET-NETNS TARGET-PORT FAILURE
    # listens on 127.0.0.1:LISTEN-PORT in NETNS and carries each connection to
    # 127.0.0.1:TARGET-PORT in TARGET-NETNS; says FAILURE and ends the run when it cannot.
    bridge() {
        if ! command -v socat >/dev/null; then
            say "$5: that needs socat (Debian: socat)"
            exit 1
        fi
        nsenter --net="$1" setpriv --pdeathsig KILL \
            socat "TCP-LISTEN:$2,bind=127.0.0.1,reuseaddr,fork" \
            "EXEC:nsenter --net=$3 socat STDIO TCP\:127.0.0.1\:$4" </dev/null &
        bridges+=($!)
        local tries
        for ((tries = 0; tries < 50; tries++)); do
            nsenter --net="$1" ss -Hltn "sport = :$2" | grep -q . && return 0
            kill -0 "$!" 2>/dev/null || break
            sleep 0.1
        done
        say "$5"
        exit 1
    }

    local here=/proc/$$/ns/net
    if [ -n "$vnc_port" ]; then
        # Qt's VNC server listens on every address of the namespace it runs in, which here
        # is the demo's client namespace, reachable from nowhere but the demo's routers. Only
        # the bridge listens on this machine, on its loopback.
        bridge "$host_netns" "$vnc_port" "$here" "$vnc_port" \
            "cannot listen on 127.0.0.1:$vnc_port (in use?); choose another port with --vnc=PORT"
        export QT_QPA_PLATFORM="vnc:size=800x600:port=$vnc_port"
        unset DISPLAY WAYLAND_DISPLAY
        say "the window is on VNC at 127.0.0.1:$vnc_port: view it with 'vncviewer 127.0.0.1::$vnc_port'"
        say "  (Debian: tigervnc-viewer; from another machine: ssh -L $vnc_port:127.0.0.1:$vnc_port THIS-MACHINE first)"
    elif [ -z "${QT_QPA_PLATFORM:-}" ] && number=$(loopback_tcp_display); then
        # An X server on the loopback over TCP (ssh -X) lies outside the namespace's own
        # loopback; a bridge in the namespace carries the connections out to it.
        bridge "$here" "$((6000 + number))" "$host_netns" "$((6000 + number))" \
            "cannot carry the display $DISPLAY into the demo network; use --vnc"
    fi

    echo "Lumivane is starting on the demo network: type ${LUMIVANE_TESTNET_DEST_NAME:?} in its window and press Enter."
    local rc=0
    invoking_user "$program"
    # Started directly, not through a function, so that `child` is the program itself.
    "${as_user[@]}" "$program" </dev/null &
    child=$!
    # A signal interrupts the first wait; the second waits for the program's orderly end.
    wait "$child" || rc=$?
    if kill -0 "$child" 2>/dev/null; then
        rc=0
        wait "$child" || rc=$?
    fi
    child=""
    exit "$rc"
}

if [ "${1:-}" = --inside ]; then
    shift
    run_inside "$@"
fi

mode=demo
vnc_port=""
program=""
while [ $# -gt 0 ]; do
    case "$1" in
        --real) mode=real ;;
        --vnc) vnc_port=5901 ;;
        --vnc=*) vnc_port=${1#--vnc=} ;;
        --program)
            program=${2:-}
            [ -n "$program" ] || usage
            shift
            ;;
        -h | --help) usage ;;
        *) usage ;;
    esac
    shift
done
if [ -n "$vnc_port" ]; then
    [[ "$vnc_port" =~ ^[0-9]+$ ]] && ((vnc_port >= 1024 && vnc_port <= 65535)) || usage
    if [ "$mode" = real ]; then
        # Qt's VNC server listens on every address of its network namespace; on the real
        # network that would offer the window to every machine that can reach this one.
        say "--vnc works with the demo network only: on the real network, Qt's VNC server would listen on every address of this machine."
        say "On the real network, use a display: a desktop session, or 'ssh -X' from a machine that has one."
        exit 1
    fi
fi

# Without a display the window would have nowhere to appear; say so before any set-up, and
# how to see it anyway. An explicit Qt platform (offscreen, say) needs no display.
if [ -z "$vnc_port" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] &&
    [ -z "${QT_QPA_PLATFORM:-}" ]; then
    say "there is no display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window has nowhere to appear."
    if [ "$mode" = demo ]; then
        say "To see it anyway, run the demo with a VNC server on this machine's loopback:"
        say "    sudo scripts/run.sh --vnc          (then: vncviewer 127.0.0.1::5901)"
        say "From another machine, tunnel the port first: ssh -L 5901:127.0.0.1:5901 THIS-MACHINE"
    fi
    say "Or log in with X forwarding (ssh -X THIS-MACHINE) and run it from there."
    exit 1
fi

# The demo's namespaces need root. A user who may use sudo is asked for it, with the display
# handed on explicitly: sudo keeps little of the caller's environment.
if [ "$mode" = demo ] && [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null; then
        say "the demo network needs root for its network namespaces; asking sudo"
        keep=()
        for name in DISPLAY XAUTHORITY WAYLAND_DISPLAY BUILD_DIR QT_QPA_PLATFORM; do
            if [ -n "${!name:-}" ]; then
                keep+=("$name=${!name}")
            fi
        done
        args=()
        [ -z "$vnc_port" ] || args+=("--vnc=$vnc_port")
        [ -z "$program" ] || args+=(--program "$program")
        exec sudo -- env "${keep[@]}" "$self" "${args[@]}"
    fi
    say "the demo network needs root for its network namespaces: run 'sudo scripts/run.sh' or run it as root;"
    say "or run the program on this machine's real network: scripts/run.sh --real"
    exit 1
fi

if [ -z "$program" ]; then
    build="${BUILD_DIR:-$root/build/release}"
    "$root/scripts/install-deps.sh"
    # Configured as the README's installation configures it, so that either may come first.
    if [ ! -f "$build/build.ninja" ]; then
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF -DLUMIVANE_BUILD_BENCH=OFF >/dev/null
    fi
    cmake --build "$build"
    program="$build/bin/lumivane"
fi
program=$(readlink -f "$program")
[ -x "$program" ] || {
    say "no program at $program"
    exit 1
}

if [ "$mode" = real ]; then
    echo "Lumivane is starting on this machine's network: type a host name or an address in its window and press Enter."
    range=$(cat /proc/sys/net/ipv4/ping_group_range 2>/dev/null || echo "0 2147483647")
    read -r low high <<<"$range"
    gid=$(id -g "${SUDO_USER:-$(id -un)}" 2>/dev/null || id -g)
    if [ "$(id -u)" -ne 0 ] || [ -n "${SUDO_USER:-}" ]; then
        if ((gid < low || gid > high)); then
            say "note: this machine lets no program of group $gid send echo requests unprivileged (net.ipv4.ping_group_range is '$range');"
            say "  installing the package gives the program its echo helper, or widen the range: sudo sysctl net.ipv4.ping_group_range='0 2147483647'"
        fi
    fi
    invoking_user "$program"
    exec "${as_user[@]}" "$program"
fi

# Networks that runs killed outright left behind go first; then the demo network, with this
# script inside it.
"$root/scripts/testnet.sh" clean >/dev/null || true
export LUMIVANE_RUN_HOST_NETNS="/proc/$$/ns/net"
export LUMIVANE_RUN_VNC_PORT="$vnc_port"
exec "$root/scripts/testnet.sh" run --variant demo -- "$self" --inside "$program"
