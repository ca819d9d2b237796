#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The built program through the run command's demo path, however the run ends: the run command
# removes networks that killed runs left behind, with what still runs in them, starts the
# program's window inside the demo network's client namespace as the user who called sudo, and
# the demo network, with the processes of its delayed links, is gone afterwards, whether the
# window was left by Escape, the program was killed, the run command was killed outright or
# interrupted; each case is the next one's second run. The display may
# be a local X server, one on the loopback over TCP (as `ssh -X` sets it up) or none, with the
# window on VNC. The real-network form starts the same program, as the same user, where the
# run command itself runs. Nothing that a run started outlives it: with no session bus at hand
# (as under ssh -X or on a virtual display), the program's accessibility bridge must not leave
# a bus of D-Bus's own autolaunch (dbus-launch, dbus-daemon) behind.
#
# Runs in a network namespace of its own, so that the virtual display may listen on TCP and
# the VNC bridge on 127.0.0.1 without offering either to any other machine.
#   demo_program_test.sh BIN_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=tests/demo/demo.sh
source "$here/demo.sh"
demo_need_root
if [ -z "${DEMO_ISOLATED:-}" ]; then
    DEMO_ISOLATED=1 exec unshare --net -- "$0" "$@"
fi
ip link set lo up
# shellcheck source=tests/app/x11.sh
source "$here/../app/x11.sh"
export LSAN_OPTIONS="suppressions=$here/lsan-suppressions.txt:print_suppressions=0"
for tool in Xvfb xdotool socat; do
    command -v "$tool" >/dev/null || x11_skip "$tool is not installed"
done

# A virtual display that also listens on TCP, which here reaches no further than this
# namespace's loopback.
x11_start -listen tcp || demo_fail "Xvfb did not start"
number=$X11_NUMBER
out=$(mktemp)
log=$(mktemp)
run=""
program=""
stale=""
mark=""
runs=0
stale_wires=""
stale_process=""
# A failed case leaves its run behind; ended here, it tears its network down itself.
cleanup() {
    if [ -n "$run" ] && kill -0 "$run" 2>/dev/null; then
        kill -TERM "$run" 2>/dev/null || true
        wait "$run" 2>/dev/null || true
    fi
    if [ -n "$stale" ]; then
        [ -z "$stale_process" ] || kill -KILL "$stale_process" 2>/dev/null || true
        ip netns del "$stale" 2>/dev/null || true
        ip netns del "$stale_wires" 2>/dev/null || true
        rm -rf "/etc/netns/$stale"
    fi
    rm -f "$out" "$log"
    # What a failed case left of its run.
    local p
    for p in /proc/[0-9]*; do
        if { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -q "^LUMIVANE_DEMO_TEST_RUN=$$-"; then
            kill -KILL "${p#/proc/}" 2>/dev/null || true
        fi
    done
    x11_stop
}
trap cleanup EXIT

# A network as a run killed outright before its watchdog could act leaves it: its shell's
# process id no longer exists, and a delayed link's process still runs in its wire namespace.
true &
dead=$!
wait "$dead"
stale="lvnet-$dead-000000-c"
stale_wires="lvnet-$dead-000000-w"
ip netns add "$stale"
ip netns add "$stale_wires"
mkdir -p "/etc/netns/$stale"
ip netns exec "$stale_wires" sleep 600 </dev/null >/dev/null 2>&1 &
stale_process=$!

# start KIND USER: starts the run command with the program on the display of that kind (unix,
# tcp or vnc), or with --real on the local display, as root for USER (that user's sudo; root's
# own run without one); sets `run` and, but for vnc, `program`.
start() {
    local display args=(--program "$bin/lumivane")
    runs=$((runs + 1))
    mark="LUMIVANE_DEMO_TEST_RUN=$$-$runs"
    case "$1" in
        unix) display=":$number" ;;
        tcp) display="localhost:$number" ;;
        vnc)
            display=""
            args+=(--vnc=5901)
            ;;
        real)
            display=":$number"
            args+=(--real)
            ;;
    esac
    # In the background SIGINT would stay ignored, as no terminal's Ctrl-C ever finds it.
    env --default-signal=INT -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
        -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR -u SUDO_USER ${display:+DISPLAY=$display} \
        ${2:+SUDO_USER=$2} "$mark" "$DEMO_RUN" "${args[@]}" >"$out" 2>"$log" &
    run=$!
    program=""
    if [ "$1" = vnc ]; then
        return
    fi
    local window
    window=$(DISPLAY=":$number" x11_wait_window "Lumivane Version1.00" 60) ||
        demo_fail "$1 display: the main window did not appear" "$log"
    program=$(DISPLAY=":$number" xdotool getwindowpid "$window")
}

# The greeting of the VNC server at 127.0.0.1:PORT, read through the run command's bridge.
vnc_greeting() {
    local tries greeting=""
    for ((tries = 0; tries < 100; tries++)); do
        if exec 3<>"/dev/tcp/127.0.0.1/$1"; then
            greeting=$(timeout 5 head -c 12 <&3 | tr -d '\n' || true)
            exec 3<&-
            [ -z "$greeting" ] || break
        fi 2>/dev/null
        sleep 0.2
    done
    echo "$greeting"
}

# run_case NAME KIND END [USER]: one run, ended by Escape in the window, SIGKILL of the
# program, SIGKILL of the run command or SIGINT to it; started through sudo by USER (default
# nobody), or by root itself when USER is root.
run_case() {
    local name=$1 kind=$2 end=$3 user=${4:-nobody}
    start "$kind" "${user#root}"
    if [ "$kind" = real ]; then
        [ "$(readlink "/proc/$program/ns/net")" = "$(readlink /proc/self/ns/net)" ] ||
            demo_fail "$name: the program does not run in the network namespace it was started in" "$log"
        grep -q "type a host name or an address" "$out" ||
            demo_fail "$name: the run command did not say what to type" "$log"
    elif [ -n "$program" ]; then
        local netns
        netns=$(ip netns identify "$program")
        [[ "$netns" == "lvnet-$run-"*"-c" ]] ||
            demo_fail "$name: the program runs in '$netns', not in the demo's client namespace" "$log"
    fi
    if [ "$kind" = vnc ]; then
        local greeting
        greeting=$(vnc_greeting 5901)
        [[ "$greeting" == "RFB 003."* ]] ||
            demo_fail "$name: no VNC server answered on 127.0.0.1:5901 ('$greeting')" "$log"
        program=$(demo_program_of "$run")
    fi
    if [ -n "$program" ] && demo_user_reaches "$user" "$bin/lumivane"; then
        [ "$(stat -c %u "/proc/$program")" = "$(id -u "$user")" ] ||
            demo_fail "$name: the program does not run as $user" "$log"
    fi
    local wires=()
    if [ "$kind" != real ]; then
        grep -q "type dest.lumivane.test in its window" "$out" ||
            demo_fail "$name: the run command did not say what to type" "$log"
        mapfile -t wires < <(demo_wires_of "$run")
        [ ${#wires[@]} -gt 0 ] || demo_fail "$name: the demo network has no delayed links" "$log"
    fi

    case "$end" in
        escape)
            DISPLAY=":$number" xdotool windowfocus --sync \
                "$(DISPLAY=":$number" x11_wait_window "Lumivane Version1.00")" 2>/dev/null || true
            DISPLAY=":$number" xdotool key Escape
            ;;
        kill-program) kill -KILL "$program" ;;
        kill-run) kill -KILL "$run" ;;
        interrupt) kill -INT "$run" ;;
    esac
    local status=0
    wait "$run" 2>/dev/null || status=$?
    if [ "$end" = escape ] && [ "$status" -ne 0 ]; then
        demo_fail "$name: the run command ended with status $status" "$log"
    fi
    ! grep -qE "Sanitizer|runtime error" "$log" || demo_fail "$name: sanitizer report" "$log"
    local tries
    for ((tries = 0; tries < 100; tries++)); do
        if [ -z "$program" ] || ! kill -0 "$program" 2>/dev/null; then
            break
        fi
        sleep 0.1
    done
    [ -z "$program" ] || ! kill -0 "$program" 2>/dev/null ||
        demo_fail "$name: the program still runs" "$log"
    demo_network_gone "$run" 10 || demo_fail "$name: the demo network is still there" "$log"
    demo_ended "${wires[@]}" || demo_fail "$name: a delayed link's process outlived the network" "$log"
    ! ss -Hltn "sport = :5901" | grep -q . || demo_fail "$name: the VNC bridge still listens" "$log"
    local left
    left=$(demo_leftovers "$mark") ||
        demo_fail "$name: processes that the run started are still there:
$left" "$log"
    echo "$name: the run ended with status $status; the program, the demo network, its delayed links and every process of the run are gone"
}

run_case "left by Escape" unix escape
ip netns list | grep -q "^lvnet-$dead-" && demo_fail "the stale network of a killed run is still there"
[ ! -e "/etc/netns/$stale" ] || demo_fail "the stale network's hosts folder is still there"
demo_ended "$stale_process" || demo_fail "a process in the stale network of a killed run still runs"
run_case "as root, left by Escape" unix escape root
run_case "program killed" unix kill-program
run_case "run command killed" unix kill-run
run_case "run command interrupted" unix interrupt
run_case "display over TCP, left by Escape" tcp escape
run_case "VNC, interrupted" vnc interrupt
# Here the real network is this namespace, which reaches nothing but its own loopback.
run_case "real network, left by Escape" real escape
echo "PASS"
