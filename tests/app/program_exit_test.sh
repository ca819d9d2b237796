#!/usr/bin/env bash
# The built program ends promptly and cleanly when it is closed in the middle of a run, while
# its worker waits out a probe's 30-second time-out: by Escape in the window, by SIGTERM and by
# SIGINT. Runs inside the test network's client namespace, on a virtual display:
#   scripts/testnet.sh run --variant no-echo -- program_exit_test.sh BIN_DIR
set -euo pipefail
bin=$1
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=tests/app/x11.sh
source "$here/x11.sh"
[ -n "${LUMIVANE_TESTNET_DEST:-}" ] || x11_skip "not inside the test network (run through scripts/testnet.sh run)"
[ "${LUMIVANE_TESTNET_NOECHO:-0}" = 1 ] || x11_skip "needs a destination that does not answer (--variant no-echo)"
# shellcheck disable=SC2119  # Its arguments are Xvfb's options; none are needed here.
x11_start

now_ms() {
    date +%s%3N
}

run_case() {
    local how=$1
    local log
    log=$(mktemp)
    "$bin/lumivane" 2>"$log" &
    local program=$!
    fail() {
        echo "FAIL ($how): $*" >&2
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
    xdotool type --delay 5 "$LUMIVANE_TESTNET_DEST"
    xdotool key Return
    # The routers answer at once; the destination's first probe then waits its 30 seconds.
    sleep 2
    kill -0 "$program" 2>/dev/null || fail "the program ended during the run"
    [ -n "$(new_threads "$program" "$idle")" ] || fail "no worker thread is running"

    local start
    start=$(now_ms)
    case "$how" in
        Escape) xdotool key Escape ;;
        SIGTERM) kill -TERM "$program" ;;
        SIGINT) kill -INT "$program" ;;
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
    # Well within the probe's time-out: the program did not wait for the worker.
    [ "$elapsed" -lt 5000 ] || fail "took $elapsed ms to end"
    echo "closed by $how during a run: ended after $elapsed ms, status 0"
    rm -f "$log"
}

for how in Escape SIGTERM SIGINT; do
    run_case "$how"
done
echo "PASS"
