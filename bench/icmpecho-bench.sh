#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures the echo service on the loopback device in each of its modes, each inside the client
# namespace of a test network: the datagram socket (as nobody, and as root with the range
# open), the raw socket (as root, with datagram sockets refused) and the echo helper (as
# nobody, with datagram sockets refused), one process that serves every handle. Prints Google
# Benchmark's table for each; the figures are requests per second (items_per_second) and
# microseconds per request (Time). BM_EchoFloodTimeoutZero sends to the test network's
# destination with a time-out of 0, which for the echo helper shows its rate (one request per
# 2 ms once its burst is spent); BM_EchoBurstSideBySide/30 times 30 requests sent at once from
# threads of their own, as the first probes of a trace's hops go. Needs root, for the
# namespaces.
#   bench/icmpecho-bench.sh [BUILD_DIR]      (default build/bench)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/bench}"
bench="$build/bin/lumivane_icmpecho_bench"
[ -x "$bench" ] || { echo "no $bench: build the lumivane_icmpecho_bench target first" >&2; exit 2; }
testnet="$root/scripts/testnet.sh"
args=(--benchmark_min_time=1)
echo "== datagram socket, as nobody"
"$testnet" run -- "$root/tests/network/as-user.sh" "$bench" "${args[@]}"
echo "== datagram socket, as root"
"$testnet" run -- "$bench" "${args[@]}"
echo "== raw socket, as root"
"$testnet" run --variant raw-only -- "$bench" "${args[@]}"
echo "== echo helper, as nobody with datagram sockets refused"
"$testnet" run --variant raw-only -- "$root/tests/network/as-user.sh" --helper "$bench" "${args[@]}"
