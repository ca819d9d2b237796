# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Shell functions for the demo tests, sourced by them.
#
#   DEMO_RUN                  the run command
#   demo_need_root            skips the test (CTest's skip code) unless it runs as root
#   demo_fail MESSAGE [LOG]   prints the message and the log, and fails the test
#   demo_network_gone PID [SECONDS]
#                             succeeds once no namespace and no hosts folder of the demo
#                             network of the run command PID remain, waiting up to SECONDS
#                             (default 5) for them to go
#   demo_program_of PID       prints the process id of the program that the run command PID
#                             runs inside its demo network, waiting up to 20 seconds for it
#   demo_user_reaches USER PROGRAM
#                             succeeds when USER may run PROGRAM (the build may sit in a folder
#                             that USER cannot enter)
#   demo_leftovers MARK [SECONDS]
#                             prints "PID PPID COMMAND" of every process whose environment
#                             holds MARK (a NAME=VALUE that only one run was started with),
#                             once none has been left for SECONDS (default 5), waiting for the
#                             last ones to end; fails when some are left
#   demo_wires_of PID         prints the process ids of the delayed links (the wire namespace's
#                             processes) of the demo network of the run command PID, one a line
#   demo_ended PID...         succeeds once none of these processes runs, waiting up to 5 seconds
# shellcheck disable=SC2034  # Used by the tests that source this file.
DEMO_RUN="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/run.sh"

demo_need_root() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "SKIPPED: the demo network needs root (running as uid $(id -u))" >&2
        exit 77
    fi
}

demo_fail() {
    echo "FAIL: $1" >&2
    if [ -n "${2:-}" ] && [ -f "$2" ]; then
        cat "$2" >&2
    fi
    exit 1
}

# The run command execs the test network's script, whose namespaces carry its process id.
demo_network_gone() {
    local pid=$1 tries=$((${2:-5} * 10))
    while [ "$tries" -gt 0 ]; do
        if ! ip netns list | grep -q "^lvnet-$pid-" && ! compgen -G "/etc/netns/lvnet-$pid-*" >/dev/null; then
            return 0
        fi
        sleep 0.1
        tries=$((tries - 1))
    done
    return 1
}

demo_user_reaches() {
    setpriv --reuid="$(id -u "$1")" --regid="$(id -g "$1")" --init-groups test -x "$2"
}

demo_program_of() {
    local pid=$1 tries ns p
    for ((tries = 0; tries < 200; tries++)); do
        ns=$(ip netns list | awk '{print $1}' | grep -E "^lvnet-$pid-.*-c\$" || true)
        for p in $( [ -z "$ns" ] || ip netns pids "$ns"); do
            if [ "$(basename "$(readlink "/proc/$p/exe" 2>/dev/null)")" = lumivane ]; then
                echo "$p"
                return 0
            fi
        done
        sleep 0.1
    done
    return 1
}

# A process inherits its parent's environment, so whatever a run started, and whatever that
# started in turn, carries the run's mark, also once it has been handed to process 1.
demo_leftovers() {
    local mark=$1 tries=$((${2:-5} * 10)) p left
    while :; do
        left=()
        for p in /proc/[0-9]*; do
            [ "${p#/proc/}" != "$$" ] || continue
            if { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -qxF -- "$mark"; then
                left+=("${p#/proc/}")
            fi
        done
        [ ${#left[@]} -gt 0 ] || return 0
        tries=$((tries - 1))
        if [ "$tries" -le 0 ]; then
            ps -o pid=,ppid=,args= -p "$(IFS=,; echo "${left[*]}")" || true
            return 1
        fi
        sleep 0.1
    done
}

demo_wires_of() {
    local ns
    ns=$(ip netns list | awk '{print $1}' | grep -E "^lvnet-$1-.*-w\$" || true)
    [ -z "$ns" ] || ip netns pids "$ns"
}

# A process that has ended but is not yet reaped by its parent counts as ended.
demo_ended() {
    local tries pid state running
    for ((tries = 0; tries < 50; tries++)); do
        running=0
        for pid in "$@"; do
            state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null || true)
            if [ -n "$state" ] && [ "$state" != Z ]; then
                running=1
            fi
        done
        [ "$running" -eq 1 ] || return 0
        sleep 0.1
    done
    return 1
}
