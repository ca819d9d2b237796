#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The installed program traces the test network for the user nobody, who may open no ICMP
# socket here (run inside the client namespace of scripts/testnet.sh --variant raw-only), on a
# virtual display: type the destination, press Enter. The program's process holds no
# capability at any time, and the namespace's counters show every router's time-exceeded and
# the destination's echo replies arrive: through the installed echo service and its helper.
#   tests/package/trace-installed.sh ROOT      (ROOT: where the package is installed)
set -euo pipefail
root=$1
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=tests/app/x11.sh
source "$here/../app/x11.sh"
[ -n "${LUMIVANE_TESTNET_DEST:-}" ] || x11_skip "not inside the test network (run through scripts/testnet.sh run)"
[ "${LUMIVANE_TESTNET_PING_RANGE:-}" = closed ] || x11_skip "needs datagram sockets refused (--variant raw-only)"
command -v setpriv >/dev/null || x11_skip "setpriv is not installed"
# shellcheck disable=SC2119  # Its arguments are Xvfb's options; none are needed here.
x11_start

# A counter of the namespace's ICMP statistics (/proc/net/snmp), by name.
icmp_counter() {
    awk -v name="$1" '$1 == "Icmp:" { if (!names) { for (i = 2; i <= NF; i++) at[$i] = i; names = 1 } else print $at[name] }' /proc/net/snmp
}
# A constant of the sources the package was built from, by its name in the header that sets it.
source_constant() {
    local value
    value=$(sed -n "s/.*constexpr [A-Za-z ]* $2 = \([0-9]*\);.*/\1/p" "$here/../../$1")
    [ -n "$value" ] || { echo "trace-installed: no $2 in $1" >&2; exit 2; }
    echo "$value"
}
# The run's probes a hop, and the most hops past the destination that the engine gives a probe.
probes=$(source_constant app/run/hoprun.h kRunProbesPerHop)
past=$(($(source_constant engine/icmptracer.h kHopWindow) - 1))
read -r -a hops <<<"$LUMIVANE_TESTNET_HOPS"
routers=$((${#hops[@]} - 1))
replies_before=$(icmp_counter InEchoReps)
exceeded_before=$(icmp_counter InTimeExcds)

log=$(mktemp)
# No --no-new-privs: the helper's file capability must apply when the echo service starts it.
# The environment is a user's, with nothing that points the program at other files.
setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all \
    env -i DISPLAY="$DISPLAY" HOME=/nonexistent PATH=/usr/bin:/bin LANG=C.UTF-8 \
    "$root/usr/bin/lumivane" 2>"$log" &
program=$!
fail() {
    echo "FAIL: $*" >&2
    cat "$log" >&2
    kill -KILL "$program" 2>/dev/null || true
    exit 1
}
status_of() { sed -n "s/^$1:[[:space:]]*//p" "/proc/$program/status"; }
window=$(x11_wait_window "Lumivane Version1.00") || fail "the main window did not appear"
x11_focus "$window" || fail "the main window never got the keyboard focus"
sleep 0.3
[ "$(status_of Uid | awk '{print $1}')" = 65534 ] || fail "the program does not run as nobody"
xdotool type --delay 5 "$LUMIVANE_TESTNET_DEST"
xdotool key Return

# Every hop answers each of its probes. Hops are probed side by side, so the destination's
# replies may come before the routers' last time-exceeded: the trace is over once both are in.
for ((i = 0; i < 300; i++)); do
    [ $(($(icmp_counter InEchoReps) - replies_before)) -ge "$probes" ] &&
        [ $(($(icmp_counter InTimeExcds) - exceeded_before)) -ge $((probes * routers)) ] && break
    kill -0 "$program" 2>/dev/null || fail "the program ended during the trace"
    for set in CapEff CapPrm; do
        [ "$(status_of "$set")" = 0000000000000000 ] || fail "the program holds $set $(status_of "$set")"
    done
    sleep 0.1
done
replies=$(($(icmp_counter InEchoReps) - replies_before))
exceeded=$(($(icmp_counter InTimeExcds) - exceeded_before))
echo "trace: $exceeded time-exceeded from $routers routers, $replies echo replies from $LUMIVANE_TESTNET_DEST"
# The destination's hop's probes, and the first probe of each hop past the destination that the
# engine probed side by side with it, which the destination answers too.
if [ "$replies" -lt "$probes" ] || [ "$replies" -gt $((probes + past)) ]; then
    fail "$replies echo replies from the destination, not $probes to $((probes + past))"
fi
[ "$exceeded" -eq $((probes * routers)) ] ||
    fail "$exceeded time-exceeded, not $probes from each of $routers routers"
for set in CapInh CapPrm CapEff CapAmb; do
    echo "program $set $(status_of "$set")"
    [ "$(status_of "$set")" = 0000000000000000 ] || fail "the program holds $set $(status_of "$set")"
done

kill -TERM "$program"
status=0
wait "$program" || status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"
rm -f "$log"
echo "PASS: nobody traced every hop with the installed program, which held no capability"
