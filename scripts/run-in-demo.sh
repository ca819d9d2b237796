#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The run command's part inside the demo network's client namespace, as root: the bridges that
# a display or the VNC port needs across the namespace's border, the line that says what to
# type, and the program itself, as the user who called sudo. scripts/run.sh starts it through
# scripts/testnet.sh run --variant demo.
#   run-in-demo.sh HOST_NETNS PROGRAM [VNC_PORT]
# HOST_NETNS is the network namespace the run command was started in (a /proc/PID/ns/net
# file); with VNC_PORT the window goes to a VNC server that listens on 127.0.0.1:VNC_PORT
# there. Exit code: the program's, or 1 when a bridge cannot be set up.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/lib/run.sh
source "$root/scripts/lib/run.sh"

host_netns=$1
program=$2
vnc_port=${3:-}
here=/proc/$$/ns/net

bridges=()
child=""
# testnet.sh asks this shell to end with SIGTERM; the program, started in the background so
# that this shell hears the request at once, is asked in turn, and ends its run in its own
# orderly way.
trap 'if [ -n "$child" ]; then kill -TERM "$child" 2>/dev/null || true; fi' TERM INT HUP
trap '[ ${#bridges[@]} -eq 0 ] || kill "${bridges[@]}" 2>/dev/null || true' EXIT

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

if [ -n "$vnc_port" ]; then
    # Qt's VNC server listens on every address of the namespace it runs in, which here is the
    # demo's client namespace, reachable from nowhere but the demo's routers. Only the bridge
    # listens on this machine, on its loopback.
    bridge "$host_netns" "$vnc_port" "$here" "$vnc_port" \
        "cannot listen on 127.0.0.1:$vnc_port (in use?); choose another port with --vnc=PORT"
    export QT_QPA_PLATFORM="vnc:size=800x600:port=$vnc_port"
    unset DISPLAY WAYLAND_DISPLAY
    say "the window is on VNC at 127.0.0.1:$vnc_port: view it with 'vncviewer 127.0.0.1::$vnc_port'"
    say "  (Debian: tigervnc-viewer; from another machine: ssh -L $vnc_port:127.0.0.1:$vnc_port THIS-MACHINE first)"
elif [ -z "${QT_QPA_PLATFORM:-}" ] && number=$(loopback_tcp_display); then
    # An X server on the loopback over TCP (ssh -X) lies outside the namespace's own loopback;
    # a bridge in the namespace carries the connections out to it.
    bridge "$here" "$((6000 + number))" "$host_netns" "$((6000 + number))" \
        "cannot carry the display $DISPLAY into the demo network; use --vnc"
fi

echo "Lumivane is starting on the demo network: type ${LUMIVANE_TESTNET_DEST_NAME:?} in its window and press Enter."
rc=0
mapfile -t as_user < <(invoking_user "$program")
[ ${#as_user[@]} -gt 0 ] || export "$(session_bus_env "${XDG_RUNTIME_DIR:-}")"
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
