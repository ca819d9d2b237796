#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The built program ends promptly and cleanly however it is closed, in the first, the second or
# a later run of one program: by Escape in the window, by SIGTERM or by SIGINT while its worker
# waits, and by the desktop's close request while the window is idle after a run. Earlier runs
# of a program trace the first router, which answers at once. Runs inside the test network's
# client namespace, on a virtual display:
#   scripts/testnet.sh run --variant no-echo -- program_exit_test.sh BIN_DIR [probe | lookup]
# probe (the default): the worker waits out a probe's time-out, kRunTimeoutMs (the destination
# answers no echo requests). lookup: the worker waits in the lookup of a name, because the
# program's name server is an address of the client namespace whose port 53 drops every query,
# with a 30-second time-out, so the query never leaves the namespace; the idle cases run here.
set -euo pipefail
bin=$1
set=${2:-probe}
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=tests/app/x11.sh
source "$here/x11.sh"
[ -n "${LUMIVANE_TESTNET_DEST:-}" ] || x11_skip "not inside the test network (run through scripts/testnet.sh run)"
[ "${LUMIVANE_TESTNET_NOECHO:-0}" = 1 ] || x11_skip "needs a destination that does not answer (--variant no-echo)"
command -v python3 >/dev/null || x11_skip "python3 is not installed"
# shellcheck disable=SC2119  # Its arguments are Xvfb's options; none are needed here.
x11_start

quick_host=${LUMIVANE_TESTNET_HOPS%% *}
launch=("$bin/lumivane")
if [ "$set" = lookup ]; then
    # A name server that never answers: queries to 127.0.0.53 port 53 are dropped in this
    # namespace as they arrive (dropped as they leave, they would fail at once with EPERM), and
    # the program alone sees a resolver configuration that names it, through a mount namespace
    # of its own.
    nft -f - <<'NFT'
table ip lumivane_silent_dns {
    chain input {
        type filter hook input priority 0; policy accept;
        ip daddr 127.0.0.53 udp dport 53 drop
        ip daddr 127.0.0.53 tcp dport 53 drop
    }
}
NFT
    resolv=$(mktemp)
    printf 'nameserver 127.0.0.53\noptions timeout:30 attempts:1\n' >"$resolv"
    trap 'rm -f "$resolv"; x11_stop' EXIT
    wait_host=waits.lumivane.test
    # shellcheck disable=SC2016  # The inner shell expands its own arguments.
    launch=(unshare --mount -- sh -c 'mount --bind "$0" /etc/resolv.conf && exec "$1"' "$resolv"
            "$bin/lumivane")
else
    wait_host=$LUMIVANE_TESTNET_DEST
fi

now_ms() {
    date +%s%3N
}

# Types `host` into the host field, whatever has the focus, and starts a run with Enter.
start_run() {
    local window=$1 host=$2 x y
    x=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ {print $NF}')
    y=$(xwininfo -id "$window" | awk '/Absolute upper-left Y/ {print $NF}')
    # A point well inside the host field (dialog units 7, 7 to 207, 21) for any font.
    xdotool mousemove $((x + 60)) $((y + 25)) click 1
    xdotool key ctrl+a
    xdotool type --delay 5 "$host"
    xdotool key Return
}

# run_case HOW RUN: starts the program, lets RUN - 1 runs end, then closes it: during run RUN
# (Escape, SIGTERM, SIGINT) or while idle after it (close-request).
run_case() {
    local how=$1 run=$2
    local log
    log=$(mktemp)
    "${launch[@]}" 2>"$log" &
    local program=$!
    fail() {
        echo "FAIL ($how, run $run, $set): $*" >&2
        cat "$log" >&2
        kill -KILL "$program" 2>/dev/null || true
        exit 1
    }
    local window
    window=$(x11_wait_window "Lumivane Version1.00") || fail "the main window did not appear"
    xwininfo -id "$window" | grep -q "Absolute upper-left X:  0" || fail "the window is not at the left edge"
    xwininfo -id "$window" | grep -q "Absolute upper-left Y:  0" || fail "the window is not at the top edge"
    x11_focus "$window" || fail "the main window never got the keyboard focus"
    sleep 0.3
    local idle
    idle=$(process_threads "$program")

    # The run is over when its worker thread has gone. A function, so that every try reads the
    # threads again.
    worker_gone() {
        [ -z "$(new_threads "$program" "$idle")" ]
    }
    local earlier=$((run - 1)) r
    [ "$how" = close-request ] && earlier=$run
    for ((r = 1; r <= earlier; r++)); do
        start_run "$window" "$quick_host"
        sleep 0.2
        x11_retry 10 worker_gone || fail "run $r to the first router did not end"
    done
    if [ "$how" != close-request ]; then
        start_run "$window" "$wait_host"
        # The routers answer at once, and the destination's first probe waits kRunTimeoutMs; a
        # lookup waits as soon as it starts.
        sleep 1.5
        kill -0 "$program" 2>/dev/null || fail "the program ended during the run"
        [ -n "$(new_threads "$program" "$idle")" ] || fail "no worker thread is running"
    fi

    local start
    start=$(now_ms)
    case "$how" in
        Escape) xdotool key Escape ;;
        SIGTERM) kill -TERM "$program" ;;
        SIGINT) kill -INT "$program" ;;
        close-request) python3 "$here/x11-close-request.py" "$window" ;;
    esac
    local waited=0
    while kill -0 "$program" 2>/dev/null && [ "$waited" -lt 150 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    kill -0 "$program" 2>/dev/null && fail "still running 15 s after the close"
    local elapsed=$(($(now_ms) - start))
    local status=0
    wait "$program" || status=$?
    [ "$status" -eq 0 ] || fail "ended with status $status"
    grep -qE "Sanitizer|runtime error" "$log" && fail "sanitizer report"
    # Well within the probe's (and the lookup's) time-out: the program did not wait for the
    # worker.
    [ "$elapsed" -lt 5000 ] || fail "took $elapsed ms to end"
    if [ "$how" = close-request ]; then
        echo "closed by the close request while idle after run $run: ended after $elapsed ms, status 0"
    else
        echo "closed by $how during run $run ($set waits): ended after $elapsed ms, status 0"
    fi
    rm -f "$log"
}

if [ "$set" = lookup ]; then
    # Each way of closing once and each run once, as the ways of closing are the probe set's;
    # and the idle cases, which wait for nothing, here to share the time out evenly.
    run_case Escape 2
    run_case SIGTERM 3
    run_case SIGINT 1
    for run in 1 2 3; do
        run_case close-request "$run"
    done
else
    for how in Escape SIGTERM SIGINT; do
        for run in 1 2 3; do
            run_case "$how" "$run"
        done
    done
fi
echo "PASS"
