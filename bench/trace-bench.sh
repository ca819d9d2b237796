#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times whole traces by Lumivane's engine against traceroute and mtr, every tool on the same
# delayed chain of network namespaces, in interleaved rounds, and counts the echo requests that
# reach the destination in every run:
#
#   client -- r1 -- r2 -- ... -- r29 -- destination      (30 hops)
#
# Every link goes through a VDE hub and a wirefilter that delays each direction by DELAY_MS (this
# kernel has no netem), so a probe to hop k takes about 2 * k * DELAY_MS. A path of N hops is
# traced to the node at hop N: router N answers echo requests to its own address as the
# destination does. The cases:
#   plain-N        N hops (1 to 30), every router and the destination answer
#   positions      plain-2 plain-4 plain-5 plain-7 plain-8 plain-12 plain-21 plain-22 plain-23:
#                  destinations that the first places suit well and badly
#   long-link      15 hops, every link 1 ms each way but link 3, 60 ms each way (the delays are
#                  changed at run time through the wirefilters' management sockets)
#   late-router    10 hops; router 5's own ICMP messages (its time-exceeded) go back to router 4
#                  over a link of their own, LATE_MS later than over its west link, while what
#                  it forwards is not delayed: a router with a slow control plane
#   silent-stretch 8 hops; routers 5, 6 and 7 send no time-exceeded
#   silent-dns     6 hops; routers 2 and 4 send no time-exceeded, and reverse names come from a
#                  name server that never answers (an address of the client's own whose port 53
#                  is dropped): the tools that resolve names run without -n, and Lumivane looks
#                  names up as its run always does
#   no-echo        6 hops; the destination answers no echo request
# Each case puts the network back as it found it (delays, rules, silent routers) for the next.
# Lumivane waits TIMEOUT_S a probe (30, the program's own); the other tools keep their own
# waits (traceroute 5 s a probe, mtr 5 s after its last round).
#
# For each case and tool it prints the min and median wall time, the median against the case's
# bound and against Lumivane's median, and the median and largest number of echo requests the
# destination received in a run (its Icmp InEchos). The bound is L3, three times the
# destination's mean round trip as Lumivane measured it on that path, for the plain paths and
# long-link; B, the largest three times a hop's mean round trip of any answered hop, for
# late-router; the time-out for the others.
# The tools:
#   lumivane              this build's lumivane_trace_bench: the engine and reporter as the
#                         program's run uses them
#   lumivane sequential   the same program with --sequential: one hop after another, each hop's
#                         name looked up before the next hop is probed, as the program traced
#                         before it probed hops side by side (not run on no-echo, where it takes
#                         25 time-outs, 12.5 minutes with 30 s)
#   lumivane before       LUMIVANE_BEFORE's lumivane_trace_bench when that names one: another
#                         build to compare with, such as the commit before a change
#   traceroute -I -N 1 -q 3, traceroute -I, mtr -r -c 3
# and, once, each probe's round trip on the 6-hop path against the delay put in.
#
# With HELPER=1 the Lumivane programs run as the user nobody where datagram sockets are
# refused (the client's net.ipv4.ping_group_range is "1 0", as on stock Debian), so that they
# send through the echo helper, which has CAP_NET_RAW as a file capability as the package
# installs it; each program is copied with its libraries and helper into a folder of its own
# first, outside the timing. The other tools run as root, as before.
#
# The benchmark is not part of the tests' pass/fail. It needs root (namespaces), and it sends
# probes only inside the namespaces it builds, all in 198.18.0.0/15.
#
#   bench/trace-bench.sh [BUILD_DIR]     (default build/bench; needs its lumivane_trace_bench)
# Environment: ROUNDS (3), SLOW_ROUNDS (1: rounds of silent-stretch, silent-dns and no-echo,
# whose tools wait out time-outs), DELAY_MS (10), LATE_MS (200), TIMEOUT_S (30), CASES
# ("plain-6 plain-10 plain-20 plain-30 silent-dns no-echo"), LUMIVANE_BEFORE (a
# lumivane_trace_bench to time as "lumivane before"), LUMIVANE_ONLY (1: the Lumivane programs
# alone), HELPER (1: Lumivane through the echo helper, as nobody).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/bench}"
bench="$build/bin/lumivane_trace_bench"
[ -x "$bench" ] || { echo "no $bench: build the lumivane_trace_bench target first" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "trace-bench: needs root, for network namespaces" >&2; exit 77; }
for tool in vde_switch wirefilter socat traceroute mtr nft setpriv setcap; do
  command -v "$tool" >/dev/null || { echo "trace-bench: $tool is missing" >&2; exit 2; }
done
before="${LUMIVANE_BEFORE:-}"
if [ -n "$before" ] && [ ! -x "$before" ]; then
  echo "trace-bench: LUMIVANE_BEFORE=$before is not a program" >&2
  exit 2
fi

rounds="${ROUNDS:-3}"
slow_rounds="${SLOW_ROUNDS:-1}"
delay="${DELAY_MS:-10}"
late_ms="${LATE_MS:-200}"
timeout_s="${TIMEOUT_S:-30}"
cases="${CASES:-plain-6 plain-10 plain-20 plain-30 silent-dns no-echo}"
readonly last=30 short=6 late_router=5
readonly dead_dns=198.18.0.53

token="lvbench-$$"
work="$(mktemp -d)"
ns() { echo "$token-$1"; }
sw="$(ns sw)"
# The namespace at each hop: chain[0] is the client, chain[last] the far destination.
chain=("$(ns c)")
for ((i = 1; i < last; i++)); do chain+=("$(ns "r$i")"); done
chain+=("$(ns d)")

teardown() {
  local n pid
  [ -n "${copies:-}" ] && rm -rf "$copies"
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

# Joins device DEV-A, new in NS-A, and DEV-B, new in NS-B, through the switch namespace, both
# down: DEV-A -- bridge -- tap A == hub == wirefilter == tap B -- bridge -- DEV-B, the wirefilter
# delaying each way by DELAY ms and taking commands at $work/wire-NAME.ctl. NAME (up to 8
# characters) tells the link's parts apart in the switch namespace.
#   wire_link NAME DELAY NS-A DEV-A NS-B DEV-B
wire_link() {
  local name=$1 dev
  ip -n "$3" link add "$4" type veth peer name "l$name" netns "$sw"
  ip -n "$5" link add "$6" type veth peer name "r$name" netns "$sw"
  in_ns "$sw" ip tuntap add "ta$name" mode tap
  in_ns "$sw" ip tuntap add "tb$name" mode tap
  ip -n "$sw" link add "ba$name" type bridge
  ip -n "$sw" link add "bb$name" type bridge
  for dev in "l$name" "ta$name"; do ip -n "$sw" link set "$dev" master "ba$name"; done
  for dev in "r$name" "tb$name"; do ip -n "$sw" link set "$dev" master "bb$name"; done
  for dev in "l$name" "r$name" "ta$name" "tb$name" "ba$name" "bb$name"; do
    ip -n "$sw" link set "$dev" up
  done
  in_ns "$sw" vde_switch --daemon --hub --tap "ta$name" --sock "$work/hub-$name" \
    --pidfile "$work/hub-$name.pid" </dev/null >"$work/hub-$name.log" 2>&1
  # wirefilter ends when its standard input does; a sleep keeps that open.
  in_ns "$sw" setsid -f sh -c "sleep infinity | exec wirefilter -v $work/hub-$name:tap://tb$name \
    -d $2 -M $work/wire-$name.ctl" </dev/null >"$work/wire-$name.log" 2>&1
}

# Sets the wirefilter of link NAME to delay each way by MS, and fails unless it says it did.
#   set_delay NAME MS
set_delay() {
  local ctl="$work/wire-$1.ctl" tries reply
  for ((tries = 0; tries < 100; tries++)); do
    [ -S "$ctl" ] && break
    sleep 0.02
  done
  reply=$(printf 'delay %s\n' "$2" | socat -t 0.2 - "UNIX-CONNECT:$ctl" 2>&1 || true)
  if ! grep -q '1000 Success' <<<"$reply"; then
    echo "trace-bench: the wirefilter of link $1 refused delay $2: $reply" >&2
    return 1
  fi
}

build_network() {
  local i k n
  for n in "${chain[@]}" "$sw"; do
    ip netns add "$n"
    ip -n "$n" link set lo up
  done
  # Link k joins chain[k-1] (198.18.k.1, "east") and chain[k] (198.18.k.2, "west").
  for ((k = 1; k <= last; k++)); do
    wire_link "$k" "$delay" "${chain[k - 1]}" east "${chain[k]}" west
    ip -n "${chain[k - 1]}" addr add "198.18.$k.1/24" dev east
    ip -n "${chain[k]}" addr add "198.18.$k.2/24" dev west
  done
  # The late router's way back to the router before, idle (down) but for late-router.
  wire_link late "$((delay + late_ms))" "${chain[late_router]}" late \
    "${chain[late_router - 1]}" late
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
  ip -n "${chain[0]}" route add 198.18.0.0/15 via 198.18.1.2
  for ((i = 1; i < last; i++)); do
    local j
    {
      for ((j = 1; j <= last; j++)); do
        if ((j < i)); then
          echo "route add 198.18.$j.0/24 via 198.18.$i.1"
        elif ((j > i + 1)); then
          echo "route add 198.18.$j.0/24 via 198.18.$((i + 1)).2"
        fi
      done
    } | ip -n "${chain[i]}" -batch -
    in_ns "${chain[i]}" sysctl -q -w net.ipv4.ip_forward=1 net.ipv4.icmp_ratelimit=0 \
      net.ipv4.icmp_msgs_per_sec=1000000 net.ipv4.icmp_msgs_burst=1000000 >/dev/null
  done
  ip -n "${chain[last]}" route add 198.18.0.0/15 via "198.18.$last.1"
  in_ns "${chain[last]}" sysctl -q -w net.ipv4.icmp_ratelimit=0 >/dev/null
  if [ "${HELPER:-0}" = 1 ]; then
    in_ns "${chain[0]}" sysctl -q -w "net.ipv4.ping_group_range=1 0" >/dev/null
  else
    in_ns "${chain[0]}" sysctl -q -w "net.ipv4.ping_group_range=0 2147483647" >/dev/null
  fi
  # The name server that never answers: an address of the client's own, port 53 dropped.
  ip -n "${chain[0]}" addr add "$dead_dns/32" dev lo
  in_ns "${chain[0]}" nft -f - <<EOF
table ip lvbench_dns {
    chain input {
        type filter hook input priority 0; policy accept;
        ip daddr $dead_dns udp dport 53 drop
        ip daddr $dead_dns tcp dport 53 drop
    }
}
EOF
  mkdir -p "/etc/netns/$(ns c)"
}

# With HELPER=1: a copy of the lumivane_trace_bench PROGRAM, its libraries and its echo helper
# (with CAP_NET_RAW as a file capability) in a folder of its own that nobody may read, and the
# command that runs it as nobody; otherwise PROGRAM itself.
#   as_user PROGRAM
as_user() {
  if [ "${HELPER:-0}" != 1 ]; then
    echo "$1"
    return
  fi
  local folder
  folder=$(mktemp -d "$copies/run-XXXXXX")
  cp "$1" "$(dirname "$1")"/lib*.so "$(dirname "$1")/lumivane-icmp-helper" "$folder/"
  chmod 755 "$folder"
  chmod -R a+rX "$folder"
  setcap cap_net_raw+ep "$folder/lumivane-icmp-helper"
  echo "setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all env" \
    "LD_LIBRARY_PATH=$folder $folder/$(basename "$1")"
}

# Names from the hosts file and a resolver that fails at once, or no names and the dead server.
names_from_hosts() {
  local etc k
  etc="/etc/netns/$(ns c)"
  {
    echo "127.0.0.1 localhost"
    for ((k = 1; k < last; k++)); do echo "198.18.$k.2 r$k.bench.test"; done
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

# Router N sends no time-exceeded while on.
#   set_silent N on|off
set_silent() {
  if [ "$2" = on ]; then
    in_ns "${chain[$1]}" nft -f - <<'EOF'
table ip lvbench_silent {
    chain output {
        type filter hook output priority 0; policy accept;
        icmp type time-exceeded drop
    }
}
EOF
  else
    in_ns "${chain[$1]}" nft delete table ip lvbench_silent 2>/dev/null || true
  fi
}

# While on, the late router's own ICMP messages leave over the late link instead of its west
# link, as scripts/testnet.sh's late router does: they carry its hop's address (that of the
# link a probe came in on), which a rule picks out, while forwarded traffic never does. The
# router before takes them in on that link although its routes would send them another way.
#   set_late on|off
late_rp_filter=0
set_late() {
  local n=$late_router late before
  late=${chain[n]}
  before=${chain[n - 1]}
  if [ "$1" = on ]; then
    ip -n "$late" link set late up
    ip -n "$before" link set late up
    # Neither end has an address: the late router reaches the router before at that router's
    # address on their shared link, through a neighbour entry on this one.
    local mac_late mac_before
    mac_late=$(ip -n "$late" -br link show late | awk '{print $3}')
    mac_before=$(ip -n "$before" -br link show late | awk '{print $3}')
    ip -n "$late" neigh replace "198.18.$n.1" lladdr "$mac_before" dev late nud permanent
    ip -n "$before" neigh replace "198.18.$n.2" lladdr "$mac_late" dev late nud permanent
    in_ns "$late" sysctl -q -w net.ipv4.icmp_errors_use_inbound_ifaddr=1 >/dev/null
    ip -n "$late" route add default via "198.18.$n.1" dev late onlink table 100
    # The protocol by number: its name needs /etc/protocols.
    ip -n "$late" rule add from "198.18.$n.2" ipproto 1 table 100
    late_rp_filter=$(in_ns "$before" sysctl -n net.ipv4.conf.all.rp_filter)
    in_ns "$before" sysctl -q -w net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.late.rp_filter=0 \
      >/dev/null
  else
    in_ns "$before" sysctl -q -w "net.ipv4.conf.all.rp_filter=$late_rp_filter" >/dev/null
    ip -n "$late" rule del from "198.18.$n.2" ipproto 1 table 100 2>/dev/null || true
    ip -n "$late" route flush table 100 2>/dev/null || true
    in_ns "$late" sysctl -q -w net.ipv4.icmp_errors_use_inbound_ifaddr=0 >/dev/null
    # Down, the links drop their neighbour entries too.
    ip -n "$late" link set late down
    ip -n "$before" link set late down
  fi
}

# Links 1 to 15 as long-link has them while on (1 ms each way, link 3 60 ms), DELAY_MS when off.
#   set_long_link on|off
set_long_link() {
  local k ms
  for ((k = 1; k <= 15; k++)); do
    ms=$delay
    if [ "$1" = on ] && ((k == 3)); then
      ms=60
    elif [ "$1" = on ]; then
      ms=1
    fi
    set_delay "$k" "$ms"
  done
}

# The node at hop N answers echo requests (0) or not (1).
#   set_noecho N 0|1
set_noecho() {
  in_ns "${chain[$1]}" sysctl -q -w "net.ipv4.icmp_echo_ignore_all=$2" >/dev/null
}

# Echo requests received so far by the node at hop N.
#   echo_requests N
echo_requests() {
  # shellcheck disable=SC2016  # The dollars are awk's.
  in_ns "${chain[$1]}" awk '$1 == "Icmp:" {
      if (!n) { for (i = 2; i <= NF; i++) name[i] = $i; n = 1 }
      else { for (i = 2; i <= NF; i++) if (name[i] == "InEchos") print $i } }' /proc/net/snmp
}

# The tools of a case, as "label|command" lines; $dest is the destination.
tools_for() {
  local n="-n" lv_timeout=$((timeout_s * 1000))
  [ "$1" = silent-dns ] && n=""
  echo "lumivane|$bench_run $dest 30 $lv_timeout"
  [ "$1" = no-echo ] || echo "lumivane sequential|$bench_run --sequential $dest 30 $lv_timeout"
  [ -n "$before" ] && echo "lumivane before|$before_run $dest 30 $lv_timeout"
  [ "${LUMIVANE_ONLY:-0}" = 1 ] && return
  echo "traceroute -I -N 1 -q 3|traceroute -I -N 1 -q 3 $n $dest"
  echo "traceroute -I|traceroute -I $n $dest"
  echo "mtr -r -c 3|mtr $n -r -c 3 $dest"
}

now_ns() { date +%s%N; }

# Prints "min median" of the numbers on standard input.
min_median() {
  sort -n | awk '{v[NR]=$1} END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
    printf "%s %s\n", v[1], m }'
}

# Three times the mean round trip of the destination's probes in a trace by Lumivane (L3), or
# with "largest" the largest such figure of any hop (B), in seconds: the least a trace of three
# probes a hop, one after another, can take.
#   measured_bound destination|largest
measured_bound() {
  in_ns "${chain[0]}" "$bench" --probes "$dest" 30 30000 2>/dev/null |
    awk -v h="$hops" -v which="$1" '$1 == "probe" { s[$2] += $4; n[$2]++ }
      END {
        b = 0
        for (k in n) if ((which == "largest" || k == h) && 3 * s[k] / n[k] > b) b = 3 * s[k] / n[k]
        printf "%.3f\n", b / 1000 }'
}

run_case() {
  local case=$1 bound=$2 r i line label cmd t0 t1 e0 e1 rounds_here=$rounds
  case $case in
    silent-* | no-echo) rounds_here=$slow_rounds ;;
  esac
  mapfile -t lines < <(tools_for "$case")
  for ((r = 1; r <= rounds_here; r++)); do
    for i in "${!lines[@]}"; do
      line=${lines[i]}
      cmd=${line#*|}
      e0=$(echo_requests "$hops")
      t0=$(now_ns)
      # shellcheck disable=SC2086  # The command is split into words on purpose.
      in_ns "${chain[0]}" $cmd >"$work/out-$case-$i-$r" 2>&1 || true
      t1=$(now_ns)
      # A trace's hop threads may still be sending past the destination for a moment.
      sleep 0.5
      e1=$(echo_requests "$hops")
      awk -v t="$(((t1 - t0) / 1000000))" 'BEGIN { printf "%.2f\n", t / 1000 }' >>"$work/t-$case-$i"
      echo $((e1 - e0)) >>"$work/e-$case-$i"
    done
  done
  local base="" min med emax emed
  for i in "${!lines[@]}"; do
    label=${lines[i]%%|*}
    read -r min med < <(min_median <"$work/t-$case-$i")
    read -r _ emed < <(min_median <"$work/e-$case-$i")
    emax=$(sort -n "$work/e-$case-$i" | tail -1)
    [ -z "$base" ] && base=$med
    printf '| %-14s | %-23s | %7.2f | %7.2f | %7s | %6s | %6s | %6s |\n' "$case" "$label" "$min" \
      "$med" "$(awk -v a="$med" -v b="$bound" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')" \
      "$(awk -v a="$med" -v b="$base" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')" \
      "$emed" "$emax"
  done
}

round_trips() {
  names_from_hosts
  # shellcheck disable=SC2086  # The command is split into words on purpose.
  in_ns "${chain[0]}" $bench_run --probes "198.18.$short.2" 30 30000 >"$work/probes" 2>&1 || true
  echo
  echo "Round trip per probe on the $short-hop path against the delay put in (2 x $delay ms a link):"
  echo "| hop | injected ms | measured ms (3 probes) | mean excess ms |"
  echo "|-----|-------------|------------------------|----------------|"
  awk -v d="$delay" '$1 == "probe" { rt[$2] = rt[$2] " " $4; s[$2] += $4; n[$2]++ }
    END { for (h = 1; h in n; h++)
      printf "| %3d | %11d | %22s | %14.1f |\n", h, 2 * d * h, rt[h], s[h] / n[h] - 2 * d * h }' \
    "$work/probes"
}

build_network
copies=""
if [ "${HELPER:-0}" = 1 ]; then
  copies=$(mktemp -d)
  chmod 755 "$copies"
fi
bench_run=$(as_user "$bench")
before_run=""
[ -n "$before" ] && before_run=$(as_user "$before")
names_from_hosts
# The first probes through a fresh path warm the hubs; nothing of it is timed.
in_ns "${chain[0]}" "$bench" "198.18.$last.2" 30 30000 >/dev/null 2>&1 || true

echo "Lumivane against traceroute and mtr: up to $last hops, $delay ms each way per link,"
echo "$rounds rounds ($slow_rounds for the cases that wait out $timeout_s s time-outs)"
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, $(uname -sr)"
[ "${HELPER:-0}" = 1 ] && echo "Lumivane as nobody through the echo helper (datagram sockets refused)"
echo
echo "The last two columns: echo requests that reached the destination in a run, median and most."
echo
echo "| case           | tool                    | min s   | median s| ×bound  | ×lumi  | echo   | most   |"
echo "|----------------|-------------------------|---------|---------|---------|--------|--------|--------|"
expanded=()
for case in $cases; do
  if [ "$case" = positions ]; then
    expanded+=(plain-2 plain-4 plain-5 plain-7 plain-8 plain-12 plain-21 plain-22 plain-23)
  else
    expanded+=("$case")
  fi
done
for case in "${expanded[@]}"; do
  names_from_hosts
  hops=$short
  bound_kind=L3
  silent=()
  case $case in
    plain-*) hops=${case#plain-} ;;
    long-link)
      hops=15
      set_long_link on
      ;;
    late-router)
      hops=10
      bound_kind="B, largest 3 RT"
      set_late on
      ;;
    silent-stretch)
      hops=8
      silent=(5 6 7)
      ;;
    silent-dns)
      silent=(2 4)
      names_from_dead_server
      ;;
    no-echo) set_noecho "$short" 1 ;;
    *) echo "trace-bench: unknown case $case" >&2; exit 2 ;;
  esac
  for n in "${silent[@]}"; do set_silent "$n" on; done
  if [ ${#silent[@]} -gt 0 ] || [ "$case" = no-echo ]; then
    bound_kind=time-out
  fi
  if ! [[ "$hops" =~ ^[0-9]+$ ]] || ((hops < 1 || hops > last)); then
    echo "trace-bench: no path of $hops hops" >&2
    exit 2
  fi
  dest="198.18.$hops.2"
  case $bound_kind in
    L3) bound=$(measured_bound destination) ;;
    time-out) bound=$timeout_s ;;
    *) bound=$(measured_bound largest) ;;
  esac
  run_case "$case" "$bound"
  printf '| %-14s | %-23s | %7s | %7.2f | %7s | %6s | %6s | %6s |\n' "$case" \
    "bound ($bound_kind)" "" "$bound" "1.00" "" "" ""
  for n in "${silent[@]}"; do set_silent "$n" off; done
  case $case in
    long-link) set_long_link off ;;
    late-router) set_late off ;;
    no-echo) set_noecho "$short" 0 ;;
  esac
done
round_trips
