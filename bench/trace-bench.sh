#!/usr/bin/env bash
# Times a whole trace by Lumivane's engine against traceroute and mtr, every tool on the same
# delayed path of network namespaces, in rounds, and prints min/median wall times and each
# tool's median against Lumivane's:
#
#   client -- r1 -- r2 -- r3 -- r4 -- r5 -- destination      (6 hops)
#
# Every link goes through a VDE hub and a wirefilter that delays each direction by DELAY_MS
# (this kernel has no netem), so a probe to hop k takes about 2 * k * DELAY_MS. The cases:
#   plain          every router and the destination answer
#   silent-hop     router 3 sends no time-exceeded (each tool's own time-out)
#   no-echo        the destination answers no echo request (every tool waits TIMEOUT_S a probe)
#   dead-dns       reverse names come from a name server that never answers: an address of the
#                  client's own whose port 53 is dropped; the tools that resolve names run
#                  without -n, and Lumivane looks names up as its run always does
# and, once, each probe's round trip on the plain path against the delay put in.
#
# The benchmark is not part of the tests' pass/fail. It needs root (namespaces), and it sends
# probes only inside the namespaces it builds, all in 198.18.0.0/15.
#
#   bench/trace-bench.sh [BUILD_DIR]     (default build/bench; needs its lumivane_trace_bench)
# Environment: ROUNDS (3), DELAY_MS (10), TIMEOUT_S (1), CASES ("plain silent-hop no-echo
# dead-dns"), LUMIVANE_ONLY (1: time Lumivane alone, as when choosing the engine's window).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/bench}"
bench="$build/bin/lumivane_trace_bench"
[ -x "$bench" ] || { echo "no $bench: build the lumivane_trace_bench target first" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "trace-bench: needs root, for network namespaces" >&2; exit 77; }
for tool in vde_switch wirefilter traceroute mtr nft; do
  command -v "$tool" >/dev/null || { echo "trace-bench: $tool is missing" >&2; exit 2; }
done

rounds="${ROUNDS:-3}"
delay="${DELAY_MS:-10}"
timeout_s="${TIMEOUT_S:-1}"
cases="${CASES:-plain silent-hop no-echo dead-dns}"
readonly routers=5 last=6 silent=3
readonly dead_dns=198.18.0.53

token="lvbench-$$"
work="$(mktemp -d)"
ns() { echo "$token-$1"; }
sw="$(ns sw)"

teardown() {
  local n pid
  # The hubs and wirefilters live in the switch namespace; end exactly those.
  if ip netns list 2>/dev/null | grep -q "^$sw"; then
    for pid in $(ip netns pids "$sw" 2>/dev/null); do
      kill "$pid" 2>/dev/null || true
    done
  fi
  for n in $(ip netns list 2>/dev/null | awk '{print $1}' | grep "^$token-" || true); do
    ip netns del "$n" 2>/dev/null || true
  done
  rm -rf "/etc/netns/$(ns c)" "$work"
}
trap teardown EXIT
trap 'exit 130' INT TERM

in_ns() { ip netns exec "$@"; }

build_network() {
  local chain=("$(ns c)") i k
  for ((i = 1; i <= routers; i++)); do chain+=("$(ns "r$i")"); done
  chain+=("$(ns d)")
  for n in "${chain[@]}" "$sw"; do
    ip netns add "$n"
    ip -n "$n" link set lo up
  done
  # Link k joins chain[k-1] (198.18.k.1, "east") and chain[k] (198.18.k.2, "west") through the
  # switch namespace: east -- bridge -- tap A == hub == wirefilter == tap B -- bridge -- west.
  for ((k = 1; k <= last; k++)); do
    ip -n "${chain[k - 1]}" link add east type veth peer name "l$k" netns "$sw"
    ip -n "${chain[k]}" link add west type veth peer name "r$k" netns "$sw"
    ip -n "${chain[k - 1]}" addr add "198.18.$k.1/24" dev east
    ip -n "${chain[k]}" addr add "198.18.$k.2/24" dev west
    in_ns "$sw" ip tuntap add "ta$k" mode tap
    in_ns "$sw" ip tuntap add "tb$k" mode tap
    ip -n "$sw" link add "ba$k" type bridge
    ip -n "$sw" link add "bb$k" type bridge
    for dev in "l$k" "ta$k"; do ip -n "$sw" link set "$dev" master "ba$k"; done
    for dev in "r$k" "tb$k"; do ip -n "$sw" link set "$dev" master "bb$k"; done
    for dev in "l$k" "r$k" "ta$k" "tb$k" "ba$k" "bb$k"; do ip -n "$sw" link set "$dev" up; done
    in_ns "$sw" vde_switch --daemon --hub --tap "ta$k" --sock "$work/hub$k" \
      --pidfile "$work/hub$k.pid" </dev/null >"$work/hub$k.log" 2>&1
    # wirefilter ends when its standard input does; a sleep keeps that open.
    in_ns "$sw" setsid -f sh -c "sleep infinity | exec wirefilter -v $work/hub$k:tap://tb$k -d $delay" \
      </dev/null >"$work/wire$k.log" 2>&1
  done
  for n in "${chain[@]}"; do
    ip -n "$n" link set east up 2>/dev/null || true
    ip -n "$n" link set west up 2>/dev/null || true
  done
  # Static neighbours, so that no address resolution crosses the delayed links while timing.
  local lmac rmac
  for ((k = 1; k <= last; k++)); do
    lmac=$(ip -n "${chain[k - 1]}" -br link show east | awk '{print $3}')
    rmac=$(ip -n "${chain[k]}" -br link show west | awk '{print $3}')
    ip -n "${chain[k - 1]}" neigh replace "198.18.$k.2" lladdr "$rmac" dev east nud permanent
    ip -n "${chain[k]}" neigh replace "198.18.$k.1" lladdr "$lmac" dev west nud permanent
  done
  ip -n "$(ns c)" route add 198.18.0.0/15 via 198.18.1.2
  for ((i = 1; i <= routers; i++)); do
    local j
    for ((j = 1; j <= last; j++)); do
      if ((j < i)); then
        ip -n "${chain[i]}" route add "198.18.$j.0/24" via "198.18.$i.1"
      elif ((j > i + 1)); then
        ip -n "${chain[i]}" route add "198.18.$j.0/24" via "198.18.$((i + 1)).2"
      fi
    done
    in_ns "${chain[i]}" sysctl -q -w net.ipv4.ip_forward=1 net.ipv4.icmp_ratelimit=0 \
      net.ipv4.icmp_msgs_per_sec=1000000 net.ipv4.icmp_msgs_burst=1000000 >/dev/null
  done
  ip -n "$(ns d)" route add 198.18.0.0/15 via "198.18.$last.1"
  in_ns "$(ns d)" sysctl -q -w net.ipv4.icmp_ratelimit=0 >/dev/null
  in_ns "$(ns c)" sysctl -q -w "net.ipv4.ping_group_range=0 2147483647" >/dev/null
  # The name server that never answers: an address of the client's own, port 53 dropped.
  ip -n "$(ns c)" addr add "$dead_dns/32" dev lo
  in_ns "$(ns c)" nft -f - <<EOF
table ip lvbench_dns {
    chain input {
        type filter hook input priority 0; policy accept;
        ip daddr $dead_dns udp dport 53 drop
        ip daddr $dead_dns tcp dport 53 drop
    }
}
EOF
  mkdir -p "/etc/netns/$(ns c)"
  dest="198.18.$last.2"
}

# Names from the hosts file and a resolver that fails at once, or no names and the dead server.
names_from_hosts() {
  local etc i
  etc="/etc/netns/$(ns c)"
  {
    echo "127.0.0.1 localhost"
    for ((i = 1; i <= routers; i++)); do echo "198.18.$i.2 r$i.bench.test"; done
    echo "198.18.$last.2 dest.bench.test"
  } >"$etc/hosts"
  printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"$etc/resolv.conf"
}
names_from_dead_server() {
  local etc
  etc="/etc/netns/$(ns c)"
  echo "127.0.0.1 localhost" >"$etc/hosts"
  # The resolver's defaults: five seconds a try, two tries.
  echo "nameserver $dead_dns" >"$etc/resolv.conf"
}

set_silent() {
  if [ "$1" = on ]; then
    in_ns "$(ns "r$silent")" nft -f - <<'EOF'
table ip lvbench_silent {
    chain output {
        type filter hook output priority 0; policy accept;
        icmp type time-exceeded drop
    }
}
EOF
  else
    in_ns "$(ns "r$silent")" nft delete table ip lvbench_silent 2>/dev/null || true
  fi
}
set_noecho() {
  in_ns "$(ns d)" sysctl -q -w "net.ipv4.icmp_echo_ignore_all=$1" >/dev/null
}

# The tools of a case, as "label|command" lines; $dest is the destination.
tools_for() {
  local n="-n" wait="" mtrwait="" lv_timeout=30000
  [ "$1" = dead-dns ] && n=""
  if [ "$1" = no-echo ]; then
    wait="-w $timeout_s"
    mtrwait="-G $timeout_s"
    lv_timeout=$((timeout_s * 1000))
  fi
  echo "lumivane|$bench $dest 30 $lv_timeout"
  [ "${LUMIVANE_ONLY:-0}" = 1 ] && return
  echo "traceroute -I -N 1 -q 3|traceroute -I -N 1 -q 3 $n $wait $dest"
  echo "traceroute -I|traceroute -I $n $wait $dest"
  echo "mtr -r -c 3|mtr $n -r -c 3 $mtrwait $dest"
}

now_ns() { date +%s%N; }

# Prints "min median" of the numbers on standard input, in seconds with 2 decimals.
min_median() {
  sort -n | awk '{v[NR]=$1} END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
    printf "%.2f %.2f\n", v[1], m }'
}

run_case() {
  local case=$1 line label cmd r t0 t1 i
  mapfile -t lines < <(tools_for "$case")
  for ((r = 1; r <= rounds; r++)); do
    for i in "${!lines[@]}"; do
      line=${lines[i]}
      cmd=${line#*|}
      t0=$(now_ns)
      # shellcheck disable=SC2086  # The command is split into words on purpose.
      in_ns "$(ns c)" $cmd >"$work/out-$case-$i-$r" 2>&1 || true
      t1=$(now_ns)
      echo $(((t1 - t0) / 1000000)) | awk '{printf "%.3f\n", $1 / 1000}' >>"$work/t-$case-$i"
    done
  done
  local base=""
  for i in "${!lines[@]}"; do
    label=${lines[i]%%|*}
    read -r min med < <(min_median <"$work/t-$case-$i")
    [ -z "$base" ] && base=$med
    printf '| %-10s | %-24s | %7s | %7s | %6s |\n' "$case" "$label" "$min" "$med" \
      "$(awk -v a="$med" -v b="$base" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')"
  done
}

round_trips() {
  names_from_hosts
  in_ns "$(ns c)" "$bench" --probes "$dest" 30 30000 >"$work/probes" 2>&1 || true
  echo
  echo "Round trip per probe on the plain path against the delay put in (2 x $delay ms a link):"
  echo "| hop | injected ms | measured ms (3 probes) | mean excess ms |"
  echo "|-----|-------------|------------------------|----------------|"
  awk -v d="$delay" '$1 == "probe" { rt[$2] = rt[$2] " " $4; s[$2] += $4; n[$2]++ }
    END { for (h = 1; h in n; h++)
      printf "| %3d | %11d | %22s | %14.1f |\n", h, 2 * d * h, rt[h], s[h] / n[h] - 2 * d * h }' \
    "$work/probes"
}

build_network
names_from_hosts
# The first probes through a fresh path warm the hubs; nothing of it is timed.
in_ns "$(ns c)" "$bench" "$dest" 30 30000 >/dev/null 2>&1 || true

echo "Lumivane against traceroute and mtr: $last hops, $delay ms each way per link, $rounds rounds"
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, $(uname -sr)"
echo
echo "| case       | tool                     | min s   | median s| ×lumi  |"
echo "|------------|--------------------------|---------|---------|--------|"
for case in $cases; do
  names_from_hosts
  set_silent off
  set_noecho 0
  case $case in
    silent-hop) set_silent on ;;
    no-echo) set_noecho 1 ;;
    dead-dns) names_from_dead_server ;;
    plain) ;;
    *) echo "trace-bench: unknown case $case" >&2; exit 2 ;;
  esac
  run_case "$case"
done
set_silent off
set_noecho 0
round_trips
