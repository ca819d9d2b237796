#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The run command on a machine without a display does not fail silently: before it installs,
# builds or starts anything, it says that there is no display and how to see the window anyway,
# and it refuses the VNC form on the real network, where Qt's VNC server would listen on every
# address of the machine. Needs no root.
#   demo_headless_test.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=tests/demo/demo.sh
source "$here/demo.sh"

# Arguments | exit code | texts the messages hold (a regular expression each, separated by ;)
cases="
|1|no display;sudo scripts/run.sh --vnc;vncviewer 127\.0\.0\.1::5901;ssh -L 5901:127\.0\.0\.1:5901;ssh -X
--real|1|no display;ssh -X
--real --vnc|1|demo network only;every address
--vnc=80|2|Usage
--vnc=5901 --real|1|demo network only
--unknown|2|Usage
"
failures=0
while IFS='|' read -r args expected texts; do
    [ -n "$args$expected" ] || continue
    log=$(mktemp)
    read -ra words <<<"$args"
    status=0
    # A program that does not exist: nothing may get as far as starting one.
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
        "$DEMO_RUN" "${words[@]}" --program /nonexistent/lumivane >/dev/null 2>"$log" </dev/null || status=$?
    what="run.sh ${args:-(no arguments)}"
    if [ "$status" -ne "$expected" ]; then
        echo "FAIL: $what: exit code $status, expected $expected" >&2
        cat "$log" >&2
        failures=$((failures + 1))
    fi
    IFS=';' read -ra wanted <<<"$texts"
    for text in "${wanted[@]}"; do
        if ! grep -qE -- "$text" "$log"; then
            echo "FAIL: $what: no message matches '$text'" >&2
            cat "$log" >&2
            failures=$((failures + 1))
        fi
    done
    rm -f "$log"
    echo "$what: exit code $status"
done <<<"$cases"
[ "$failures" -eq 0 ] || exit 1
echo "PASS"
