#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whether a process limit can end a trace on the echo helper's path: traces the test network's
# destination (5 hops) as the user nobody where datagram sockets are refused, as on stock
# Debian, so that the echo service sends through its helper, under `prlimit --nproc N` for N
# from 1 to 9. The limit counts the user's threads as well as processes, the helper among them.
# Prints one table row for each N and build: the rows each trace gave (of 5) and whether it
# returned TRUE, for ROUNDS traces (default 3). Every process of the user elsewhere on the machine counts against the same
# limit, so the script says how many there were when it started; AS_USER_UID runs the traces
# as another unprivileged user id instead of nobody's 65534, one that no other run uses.
#
# Not part of the tests. Needs root, for the test network's namespaces; probes go only inside
# them.
#   bench/helper-nproc.sh [BUILD_DIR...]   (default build/bench; each with lumivane_trace_bench)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -gt 0 ] || set -- "$root/build/bench"
for build in "$@"; do
    [ -x "$build/bin/lumivane_trace_bench" ] ||
        { echo "no $build/bin/lumivane_trace_bench: build that target first" >&2; exit 2; }
done
testnet="$root/scripts/testnet.sh"
as_user="$root/tests/network/as-user.sh"
uid=${AS_USER_UID:-65534}
echo "tasks (processes and threads) of uid $uid at the start: $(ps -L -u "$uid" -o lwp= | wc -l)"
echo
out=$(mktemp)
trap 'rm -f "$out"' EXIT
rounds=${ROUNDS:-3}
echo "| build | nproc | rows, each trace | Trace's result, each trace |"
echo "|---|---|---|---|"
for build in "$@"; do
    for n in 1 2 3 4 5 6 7 8 9; do
        rows="" results=""
        for ((round = 1; round <= rounds; round++)); do
            rc=0
            "$testnet" run --variant raw-only -- prlimit --nproc="$n" "$as_user" --helper \
                "$build/bin/lumivane_trace_bench" 198.18.5.2 30 30000 >"$out" 2>/dev/null ||
                rc=$?
            rows+="${rows:+, }$(grep -c . "$out" || true)"
            results+="${results:+, }$([ "$rc" = 0 ] && echo TRUE || echo FALSE)"
        done
        echo "| $(basename "$build") | $n | $rows | $results |"
    done
done
