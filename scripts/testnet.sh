#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A test network of real Linux routers: a chain of network namespaces joined by veth links,
#
#   client -- r1 -- r2 -- ... -- rN -- destination
#
# with forwarding and unlimited ICMP error rates on the routers, reverse names for most hops in
# the client's hosts file, and only routes into the chain in the client. Every address lies in
# the benchmarking range 198.18.0.0/15, and nothing in the chain reaches any other network.
#
# Usage:
#   scripts/testnet.sh run [OPTIONS] -- COMMAND [ARG...]
#       Builds a network, runs COMMAND inside the client namespace (through `ip netns exec`, so
#       that the client's hosts file applies), tears the network down on every exit path and
#       exits with COMMAND's exit code. A watchdog process outlives this shell: when the shell
#       is killed outright (SIGKILL, which no trap sees), it ends what still runs inside the
#       network and tears the network down.
#   scripts/testnet.sh clean
#       Removes networks that an earlier run left behind because it was killed outright.
#
# Options of run:
#   --routers N              forwarding routers in the chain, 3 to 8 (default 4; 5 for demo)
#   --variant silent-hop[=N] router N (default 2) sends no time-exceeded; may be repeated
#   --variant no-echo        the destination answers no echo requests
#   --variant unreachable[=N]
#                            router N (default 3) has an unreachable route to the destination, so
#                            that it answers every probe that reaches it, its own hop's too, with
#                            a destination-unreachable, and no probe gets further
#   --variant control-names  router 1's reverse name in the hosts file holds an escape, a bell and
#                            a right-to-left override (U+202E) among its letters, as a hostile
#                            name server could give it
#   --variant raw-only       the client keeps net.ipv4.ping_group_range at "1 0", so that only a
#                            raw socket (root or CAP_NET_RAW) can send echo requests; otherwise
#                            the range is open to every group
#   --variant demo           the network that scripts/run.sh shows a newcomer: five routers
#                            unless --routers says otherwise, so six hops, of which hop 2 has no
#                            reverse name and router 4 is silent; its links are delayed like a
#                            real path's ("Delayed links" below): a few milliseconds to hop 1,
#                            some tens to the destination, with a little jitter, and the last
#                            router answers late, so that it looks slower than the destination
#
# COMMAND sees these variables:
#   LUMIVANE_TESTNET_CLIENT       the client's address
#   LUMIVANE_TESTNET_HOPS         the address that answers at each hop, in hop order; the last
#                                 one is the destination
#   LUMIVANE_TESTNET_NAMES        each hop's reverse name from the hosts file, "-" for none (with
#                                 control-names, router 1's as the hosts file has it, controls
#                                 and all)
#   LUMIVANE_TESTNET_DEST         the destination's address
#   LUMIVANE_TESTNET_DEST_NAME    the destination's name (it resolves through the hosts file)
#   LUMIVANE_TESTNET_SILENT       the hop numbers whose routers send no time-exceeded
#   LUMIVANE_TESTNET_NOECHO       1 when the destination answers no echo requests, else 0
#   LUMIVANE_TESTNET_PING_RANGE   "open" (datagram sockets for every group) or "closed" ("1 0")
#   LUMIVANE_TESTNET_BROADCAST    the broadcast address of the client's own link
#   LUMIVANE_TESTNET_REFUSED      an address the first router answers with net-unreachable
#   LUMIVANE_TESTNET_UNREACHABLE  the router with the unreachable route, empty for none
#   LUMIVANE_TESTNET_FREE         a free address on the client's own link: nothing answers its
#                                 neighbour lookup, so the client's own kernel answers every
#                                 probe with host-unreachable once the lookup fails (about 3 s)
#
# Exit codes: COMMAND's, or 77 (the tests' skip code) when this machine cannot build network
# namespaces (not root, no `ip netns`), or 2 for a usage error.
set -euo pipefail
# The network's builder runs in a command substitution, which stops at its first failure too.
shopt -s inherit_errexit

readonly SKIP=77
readonly PREFIX=lvnet
self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
readonly self

usage() {
    sed -n '2,/^set -euo/p' "$0" | sed -e '/^set -euo/d' -e '/SPDX-License-Identifier/d' -e 's/^# \{0,1\}//' >&2
    exit 2
}

skip() {
    echo "testnet: SKIPPED: $*" >&2
    exit "$SKIP"
}

# A network's names carry its token: the creating shell's process id, so that `clean` can tell
# a live run's network from one whose run was killed, and a random part, so that parallel runs
# never collide.
#   ns_of TOKEN NODE
ns_of() { echo "${PREFIX}-$1-$2"; }

sysctl_in() {
    ip netns exec "$1" sysctl -q -w "$2" >/dev/null
}

# The namespaces of the network of TOKEN, one a line.
#   namespaces_of TOKEN
namespaces_of() {
    ip netns list 2>/dev/null | awk '{print $1}' | grep -E "^${PREFIX}-$1-" || true
}

# --- Delayed links -------------------------------------------------------------------------
# A kernel may have no netem (tc qdisc netem), so a delayed link is made in user space: a VDE
# hub and a wirefilter (Debian: vde-switch, vde-wirefilter) between two tap devices,
#
#   node A: tap "east" == hub == wirefilter, delaying each way == tap "west" :node B
#
# Both processes live in the network's wire namespace, which has no address and no route: once
# they hold their taps, the taps move into the two nodes, so a frame passes from one node to
# the other only through the processes. The processes end with the network: teardown ends them
# before it removes the namespaces, and the watchdog ends every process in the network's
# namespaces when the run's shell has gone. The taps are theirs and vanish with them.
#
# Set by cmd_run (the demo variant); left empty, every link is a plain veth pair:
#   link_delays[K]  the one-way delay of link K, in wirefilter's form MS+JITTER (uniform)
#   late_router     a router whose own ICMP messages (those from its hop's address: its
#                   time-exceeded answers) go back to the router before it over a link of their
#                   own, delayed by late_delay each way, while what it forwards takes its west
#                   link: a router that answers late, as a busy router's slow control plane does
link_delays=()
late_router=""
late_delay=""

# The demo's path: the client's own link jittery as a wireless one, short links to the first
# routers and longer ones beyond, and the last router answering late.
#   demo_delays ROUTERS
demo_delays() {
    local k
    link_delays[1]=3+3
    for ((k = 2; k <= $1 + 1; k++)); do
        if ((k <= 3)); then
            link_delays[k]=3+2
        else
            link_delays[k]=5+2
        fi
    done
    late_router=$1
    late_delay=35+3
}

wires_of() { ns_of "$1" w; }
# The hubs' sockets.
wire_dir() { echo "/run/${PREFIX}-$1"; }

# Makes the wire namespace of TOKEN and the folder of its hubs' sockets.
#   delay_begin TOKEN
delay_begin() {
    ip netns add "$(wires_of "$1")"
    mkdir -p "$(wire_dir "$1")"
}

# Waits up to two seconds for PATH to exist, or for NETNS to have DEVICE.
#   wait_for PATH | wait_for NETNS DEVICE
wait_for() {
    local tries
    for ((tries = 0; tries < 100; tries++)); do
        if [ $# -eq 1 ]; then
            [ ! -e "$1" ] || return 0
        elif ip -n "$1" link show "$2" >/dev/null 2>&1; then
            return 0
        fi
        sleep 0.02
    done
    echo "testnet: a delayed link did not come up (no ${2:-$1})" >&2
    return 1
}

# Joins LEFT-DEVICE, new in LEFT-NS, and RIGHT-DEVICE, new in RIGHT-NS, both down, through a
# link that delays every frame by DELAY each way. NAME tells the link's parts apart in the
# wire namespace. The two processes report a failure to start on standard error and then
# leave it, as daemons.
#   delayed_link TOKEN NAME DELAY LEFT-NS LEFT-DEVICE RIGHT-NS RIGHT-DEVICE
delayed_link() {
    local token=$1 name=$2 delay=$3 wires dir
    wires=$(wires_of "$token")
    dir=$(wire_dir "$token")
    ip netns exec "$wires" vde_switch --daemon --hub --tap "a$name" --sock "$dir/$name" \
        </dev/null >/dev/null
    wait_for "$dir/$name/ctl"
    wait_for "$wires" "a$name"
    ip netns exec "$wires" wirefilter --daemon -v "$dir/$name:tap://b$name" -d "$delay" \
        </dev/null >/dev/null
    wait_for "$wires" "b$name"
    ip -n "$wires" link set "a$name" netns "$4" name "$5"
    ip -n "$wires" link set "b$name" netns "$6" name "$7"
}

# Fixes the two ends' neighbour entries, so that no address resolution crosses a delayed link
# and no probe waits for one.
#   pin_neighbours NS-A DEVICE-A ADDRESS-A NS-B DEVICE-B ADDRESS-B
pin_neighbours() {
    local mac_a mac_b
    mac_a=$(ip -n "$1" -br link show "$2" | awk '{print $3}')
    mac_b=$(ip -n "$4" -br link show "$5" | awk '{print $3}')
    ip -n "$1" neigh replace "$6" lladdr "$mac_b" dev "$2" nud permanent
    ip -n "$4" neigh replace "$3" lladdr "$mac_a" dev "$5" nud permanent
}

# Once the links and routes are there: the neighbours of every delayed link, and the late
# router's own way back.
#   delay_finish TOKEN NODE...     (the chain, client first)
delay_finish() {
    local token=$1
    shift
    local chain=("$@") k
    for ((k = 1; k < ${#chain[@]}; k++)); do
        if [ -n "${link_delays[k]:-}" ]; then
            pin_neighbours "${chain[k - 1]}" east "198.18.$k.1" "${chain[k]}" west "198.18.$k.2"
        fi
    done
    [ -n "$late_router" ] || return 0
    local n=$late_router
    local late=${chain[n]} before=${chain[n - 1]}
    delayed_link "$token" late "$late_delay" "$late" late "$before" late
    ip -n "$late" link set late up
    ip -n "$before" link set late up
    # Neither end of the late link has an address: the late router reaches the router before
    # at that router's address on their shared link, through a neighbour entry on this one.
    pin_neighbours "$late" late "198.18.$n.2" "$before" late "198.18.$n.1"
    # Its answers leave from the address of the link the probe came in on, its hop's address,
    # which the rule picks out; forwarded traffic never carries that source.
    sysctl_in "$late" net.ipv4.icmp_errors_use_inbound_ifaddr=1
    ip -n "$late" route add default via "198.18.$n.1" dev late onlink table 100
    # The protocol by number: its name needs /etc/protocols, which a minimal system lacks.
    ip -n "$late" rule add from "198.18.$n.2" ipproto 1 table 100
    # The router before takes in on that link what its routes would send another way.
    sysctl_in "$before" net.ipv4.conf.all.rp_filter=0
    sysctl_in "$before" net.ipv4.conf.late.rp_filter=0
}

# Ends the processes of the delayed links of TOKEN and removes their sockets. Safe to call
# twice and when the network has none.
#   delay_end TOKEN
delay_end() {
    local wires pids tries
    wires=$(wires_of "$1")
    mapfile -t pids < <(ip netns pids "$wires" 2>/dev/null || true)
    if [ ${#pids[@]} -gt 0 ]; then
        kill -TERM "${pids[@]}" 2>/dev/null || true
        for ((tries = 0; tries < 20; tries++)); do
            mapfile -t pids < <(ip netns pids "$wires" 2>/dev/null || true)
            [ ${#pids[@]} -gt 0 ] || break
            sleep 0.05
        done
        [ ${#pids[@]} -eq 0 ] || kill -KILL "${pids[@]}" 2>/dev/null || true
    fi
    rm -rf "$(wire_dir "$1")"
}
# --- end of delayed links --------------------------------------------------------------------

# Removes every namespace and file of the network of TOKEN. Safe to call twice and on a
# half-built network.
#   teardown TOKEN
teardown() {
    local ns
    delay_end "$1"
    for ns in $(namespaces_of "$1"); do
        ip netns del "$ns" 2>/dev/null || true
    done
    rm -rf "/etc/netns/$(ns_of "$1" c)"
}

# Builds the network of TOKEN and prints what COMMAND is to know of it: one NAME=VALUE line for
# each LUMIVANE_TESTNET_ variable of the usage above. Exits with the skip code when this
# machine cannot make network namespaces.
#   build_network TOKEN ROUTERS SILENT-HOPS NOECHO PING-RANGE UNREACHABLE CONTROL-NAMES
# SILENT-HOPS is a list of router numbers, NOECHO 1 or 0, PING-RANGE "open" or "closed",
# UNREACHABLE a router number or empty, CONTROL-NAMES 1 or 0.
build_network() {
    local token=$1 routers=$2 silent=$3 noecho=$4 ping_range=$5 unreachable=$6
    local control_names=$7
    local last=$((routers + 1))  # The destination's link number.
    local i ns

    local chain=("$(ns_of "$token" c)")
    for ((i = 1; i <= routers; i++)); do
        chain+=("$(ns_of "$token" "r$i")")
    done
    chain+=("$(ns_of "$token" d)")
    local client=${chain[0]} destination=${chain[last]}

    ip netns add "$client" 2>/dev/null ||
        skip "cannot create network namespaces here ('ip netns add' failed)"
    for ns in "${chain[@]:1}"; do
        ip netns add "$ns"
    done
    [ ${#link_delays[@]} -eq 0 ] || delay_begin "$token"

    # Link k (1 ... routers+1) joins chain[k-1] (address 198.18.k.1, device "east") and chain[k]
    # (address 198.18.k.2, device "west"). Creating each pair inside its namespaces keeps short
    # device names free of clashes with other networks.
    local k left right
    for ((k = 1; k <= last; k++)); do
        left=${chain[k - 1]}
        right=${chain[k]}
        if [ -n "${link_delays[k]:-}" ]; then
            delayed_link "$token" "l$k" "${link_delays[k]}" "$left" east "$right" west
        else
            ip -n "$left" link add name east type veth peer name west netns "$right"
        fi
        ip -n "$left" addr add "198.18.$k.1/24" broadcast "198.18.$k.255" dev east
        ip -n "$right" addr add "198.18.$k.2/24" broadcast "198.18.$k.255" dev west
    done
    for ns in "${chain[@]}"; do
        ip -n "$ns" link set lo up
        ip -n "$ns" link set east up 2>/dev/null || true
        ip -n "$ns" link set west up 2>/dev/null || true
    done

    # Routes: the client and each router send everything further down the chain to the next
    # node, and everything back towards the client to the previous one.
    ip -n "$client" route add 198.18.0.0/15 via 198.18.1.2
    for ((i = 1; i <= routers; i++)); do
        ns=${chain[i]}
        local j
        for ((j = 1; j <= last; j++)); do
            if ((j < i)); then
                ip -n "$ns" route add "198.18.$j.0/24" via "198.18.$i.1"
            elif ((j > i + 1)); then
                ip -n "$ns" route add "198.18.$j.0/24" via "198.18.$((i + 1)).2"
            fi
        done
        sysctl_in "$ns" net.ipv4.ip_forward=1
        # Linux routers answer only about one probe a second per client without this, and no
        # more than 1000 a second in all without the other two.
        sysctl_in "$ns" net.ipv4.icmp_ratelimit=0
        sysctl_in "$ns" net.ipv4.icmp_msgs_per_sec=1000000
        sysctl_in "$ns" net.ipv4.icmp_msgs_burst=1000000
    done

    # A network that the first router refuses with a net-unreachable. It is refused by a
    # filter rule rather than by a missing route: the kernel's answer to a missing route shares
    # its rate limit with the time-exceeded messages and is lost right after one of them.
    ip -n "${chain[1]}" route add 198.19.255.0/24 via 198.18.2.2
    ip netns exec "${chain[1]}" nft -f - <<'EOF'
table ip lumivane_refuse {
    chain forward {
        type filter hook forward priority 0; policy accept;
        ip daddr 198.19.255.0/24 reject with icmp type net-unreachable
    }
}
EOF
    ip -n "$destination" route add 198.18.0.0/15 via "198.18.$last.1"
    sysctl_in "$destination" net.ipv4.icmp_ratelimit=0

    if [ "$ping_range" = open ]; then
        sysctl_in "$client" "net.ipv4.ping_group_range=0 2147483647"
    else
        sysctl_in "$client" "net.ipv4.ping_group_range=1 0"
    fi

    local hop
    for hop in $silent; do
        ip netns exec "${chain[hop]}" nft -f - <<'EOF'
table ip lumivane_silent {
    chain output {
        type filter hook output priority 0; policy accept;
        icmp type time-exceeded drop
    }
}
EOF
    done
    if [ "$noecho" = 1 ]; then
        sysctl_in "$destination" net.ipv4.icmp_echo_ignore_all=1
    fi
    if [ -n "$unreachable" ]; then
        ip -n "${chain[unreachable]}" route add unreachable "198.18.$last.2/32"
        # The kernel's answers to an unreachable route have a limit of their own (a burst of
        # five, then one a second), which no namespace can lift; left in the rate mask as well,
        # each one would also empty the tokens that the next needs.
        # (6160 is the default mask, 0x1818, without destination-unreachable.)
        sysctl_in "${chain[unreachable]}" net.ipv4.icmp_ratemask=6160
    fi

    [ ${#link_delays[@]} -eq 0 ] || delay_finish "$token" "${chain[@]}"

    # Reverse names: every router but the second (the demo's unnamed hop) and the destination.
    # A resolver configuration of its own keeps lookups of unnamed hops off the host's name
    # servers: nothing listens on the client's loopback, so such a lookup fails at once.
    local etc="/etc/netns/$client"
    mkdir -p "$etc"
    # ESC, "[31m", BEL and U+202E (in UTF-8) inside router 1's name.
    local r1_name=r1.lumivane.test
    if [ "$control_names" = 1 ]; then
        r1_name=$'r1\e[31m\a\xe2\x80\xaeder.lumivane.test'
    fi
    {
        echo "127.0.0.1 localhost"
        for ((i = 1; i <= routers; i++)); do
            if ((i == 1)); then
                echo "198.18.1.2 $r1_name r1"
            elif ((i != 2)); then
                echo "198.18.$i.2 r$i.lumivane.test r$i"
            fi
        done
        echo "198.18.$last.2 dest.lumivane.test dest"
    } >"$etc/hosts"
    printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"$etc/resolv.conf"

    local hops="" names=""
    for ((i = 1; i <= last; i++)); do
        hops+="${hops:+ }198.18.$i.2"
        if ((i == last)); then
            names+=" dest.lumivane.test"
        elif ((i == 1)); then
            names+=" $r1_name"
        elif ((i == 2)); then
            names+=" -"
        else
            names+=" r$i.lumivane.test"
        fi
    done
    printf '%s\n' \
        LUMIVANE_TESTNET_CLIENT=198.18.1.1 \
        "LUMIVANE_TESTNET_HOPS=$hops" \
        "LUMIVANE_TESTNET_NAMES=${names# }" \
        "LUMIVANE_TESTNET_DEST=198.18.$last.2" \
        LUMIVANE_TESTNET_DEST_NAME=dest.lumivane.test \
        "LUMIVANE_TESTNET_SILENT=$silent" \
        "LUMIVANE_TESTNET_NOECHO=$noecho" \
        "LUMIVANE_TESTNET_PING_RANGE=$ping_range" \
        LUMIVANE_TESTNET_BROADCAST=198.18.1.255 \
        LUMIVANE_TESTNET_REFUSED=198.19.255.1 \
        "LUMIVANE_TESTNET_UNREACHABLE=$unreachable" \
        LUMIVANE_TESTNET_FREE=198.18.1.77
}

cmd_run() {
    local routers="" demo=0 silent="" noecho=0 ping_range=open unreachable="" control_names=0
    while [ $# -gt 0 ]; do
        case "$1" in
            --routers)
                routers=${2:-}
                shift 2 || usage
                ;;
            --variant)
                case "${2:-}" in
                    silent-hop) silent+=" 2" ;;
                    silent-hop=[0-9]*) silent+=" ${2#silent-hop=}" ;;
                    no-echo) noecho=1 ;;
                    unreachable) unreachable=3 ;;
                    unreachable=[0-9]*) unreachable=${2#unreachable=} ;;
                    raw-only) ping_range=closed ;;
                    control-names) control_names=1 ;;
                    demo)
                        demo=1
                        silent+=" 4"
                        ;;
                    *) echo "testnet: unknown variant '${2:-}'" >&2; usage ;;
                esac
                shift 2
                ;;
            --)
                shift
                break
                ;;
            *) usage ;;
        esac
    done
    [ $# -gt 0 ] || usage
    if [ -z "$routers" ]; then
        routers=$((demo ? 5 : 4))
    fi
    if ! [[ "$routers" =~ ^[0-9]+$ ]] || ((routers < 3 || routers > 8)); then
        usage
    fi
    local hop
    for hop in $silent; do
        ((hop >= 1 && hop <= routers)) || { echo "testnet: no router $hop" >&2; usage; }
    done
    silent=${silent# }
    if [ -n "$unreachable" ] && ! ((unreachable >= 1 && unreachable <= routers)); then
        echo "testnet: no router $unreachable" >&2
        usage
    fi

    [ "$(id -u)" -eq 0 ] || skip "network namespaces need root (running as uid $(id -u))"
    command -v ip >/dev/null || skip "the 'ip' command (iproute2) is not installed"
    ip netns list >/dev/null 2>&1 || skip "'ip netns' does not work here"
    command -v nft >/dev/null || skip "the 'nft' command (nftables) is not installed"
    if ((demo)); then
        demo_delays "$routers"
        if ! command -v vde_switch >/dev/null || ! command -v wirefilter >/dev/null; then
            skip "the demo's delayed links need vde_switch and wirefilter (Debian: vde-switch, vde-wirefilter)"
        fi
        [ -c /dev/net/tun ] || skip "the demo's delayed links need tap devices (no /dev/net/tun)"
    fi

    # Global, for the traps: they tear this network down and end the command.
    token="$$-$(od -An -N3 -tx1 /dev/urandom | tr -d ' \n')"
    child=""
    trap 'on_exit' EXIT
    trap 'on_signal 130' INT
    trap 'on_signal 143' TERM
    trap 'on_signal 129' HUP
    # Started before the first namespace, so that no moment of the run is left uncovered.
    setsid "$self" watch "$token" "$$" </dev/null >/dev/null 2>&1 &

    local facts network
    # A plain assignment, so that `set -e` ends this shell with the builder's exit code; it
    # would hold in neither the builder nor here as the condition of an `||`.
    facts=$(build_network "$token" "$routers" "$silent" "$noecho" "$ping_range" "$unreachable" \
        "$control_names")
    mapfile -t network <<<"$facts"

    # The command runs in the background with the script's own standard input, so that this
    # shell can react to a signal at once, pass it on and tear down.
    local rc=0
    ip netns exec "$(ns_of "$token" c)" env "${network[@]}" "$@" <&0 &
    child=$!
    wait "$child" || rc=$?
    child=""
    exit "$rc"
}

on_exit() {
    local rc=$?
    trap - EXIT INT TERM HUP
    teardown "$token"
    exit "$rc"
}

on_signal() {
    if [ -n "${child:-}" ]; then
        kill -TERM "$child" 2>/dev/null || true
        wait "$child" 2>/dev/null || true
    fi
    exit "$1"
}

# The start time of a process in clock ticks since boot, empty when there is no such process;
# with the process id it names one process, even after the id has been reused.
started() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    stat=${stat##*) }
    local fields
    read -ra fields <<<"$stat"
    # Field 22 of the whole line, the 20th after the command's name.
    echo "${fields[19]}"
}

# Every process inside the network of TOKEN, one a line.
#   network_pids TOKEN
network_pids() {
    local ns
    for ns in $(namespaces_of "$1"); do
        ip netns pids "$ns" 2>/dev/null || true
    done
}

# The watchdog of the network of TOKEN, whose run's shell is SHELL: once that shell has gone, for whatever
# reason, what still runs in its network is asked to end, then killed, and the network torn
# down. After an orderly end the shell has torn down already and this finds nothing to do.
cmd_watch() {
    local token=$1 shell=$2 born
    born=$(started "$shell")
    while [ -n "$born" ] && [ "$(started "$shell")" = "$born" ]; do
        sleep 0.5
    done
    local pids tries
    mapfile -t pids < <(network_pids "$token")
    if [ ${#pids[@]} -gt 0 ]; then
        kill -TERM "${pids[@]}" 2>/dev/null || true
        for ((tries = 0; tries < 30; tries++)); do
            mapfile -t pids < <(network_pids "$token")
            [ ${#pids[@]} -gt 0 ] || break
            sleep 0.1
        done
        [ ${#pids[@]} -eq 0 ] || kill -KILL "${pids[@]}" 2>/dev/null || true
    fi
    teardown "$token"
}

# Removes the networks of runs whose shell no longer exists, and ends what still runs in them
# (the processes of delayed links, when the watchdog was killed as well); networks of live runs
# stay.
cmd_clean() {
    [ "$(id -u)" -eq 0 ] || skip "network namespaces need root (running as uid $(id -u))"
    local ns pid removed=0 left
    for ns in $(ip netns list 2>/dev/null | awk '{print $1}' | grep -E "^${PREFIX}-[0-9]+-" || true); do
        pid=${ns#"${PREFIX}-"}
        pid=${pid%%-*}
        if ! kill -0 "$pid" 2>/dev/null; then
            mapfile -t left < <(ip netns pids "$ns" 2>/dev/null || true)
            [ ${#left[@]} -eq 0 ] || kill -KILL "${left[@]}" 2>/dev/null || true
            ip netns del "$ns" 2>/dev/null || true
            removed=$((removed + 1))
        fi
    done
    for etc in /etc/netns/"${PREFIX}"-* /run/"${PREFIX}"-*; do
        [ -d "$etc" ] || continue
        pid=${etc##*/"${PREFIX}"-}
        pid=${pid%%-*}
        kill -0 "$pid" 2>/dev/null || rm -rf "$etc"
    done
    echo "testnet: removed $removed stale namespaces"
}

case "${1:-}" in
    run)
        shift
        cmd_run "$@"
        ;;
    clean)
        cmd_clean
        ;;
    watch)
        shift
        cmd_watch "$@"
        ;;
    *) usage ;;
esac
