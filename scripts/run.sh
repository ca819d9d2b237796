#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs Lumivane. Sets up what it needs first: installs the Debian packages it lacks (the lists
# "build", "linux" and "run" of scripts/debian-packages.txt: what building and running the Linux
# program and the demo network need, no test or Windows tools; quickly when they are there) and
# makes a plain Release build in build/release (the preset "release"; quickly when it is up to
# date). Then it starts the program, by default on a demo network of real Linux routers in
# network namespaces on this machine (scripts/testnet.sh --variant demo): six hops, names for
# most of them, one hop that stays silent, and a destination that answers to a name. The demo
# needs root for its namespaces; started by a user through sudo, the build and the program
# itself are that user's.
#
# Nothing that the run starts outlives it: the demo network goes with the window, and where no
# session bus is at hand the program is kept from starting one (scripts/lib/run.sh,
# session_bus_env).
#
# Usage:
#   sudo scripts/run.sh              the demo network; close the window to remove it again
#   scripts/run.sh --real            the machine's real network, no namespaces, no root needed
#   sudo scripts/run.sh --vnc[=PORT] the demo without a display: the window through a VNC
#                                    server on 127.0.0.1:PORT of this machine (default 5901)
#   scripts/run.sh --program PATH    runs PATH (an installed /usr/bin/lumivane, say) instead of
#                                    the Release build, and installs and builds nothing
#   BUILD_DIR=... scripts/run.sh     builds and runs in another folder
#   LUMIVANE_LOCK_TIMEOUT=SECONDS scripts/run.sh
#                                    waits that long (default 600) for another program that
#                                    holds the package system, before it gives up
#
# Exit codes: the program's, or 1 when it cannot start (no display, no root for the demo), 2
# for a usage error, 3 when the Debian packages could not be installed (scripts/install-deps.sh
# says why: the package system stayed locked by another program for its whole time-out, or
# apt-get failed).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
self="$root/scripts/run.sh"
# shellcheck source=scripts/lib/run.sh
source "$root/scripts/lib/run.sh"
# shellcheck source=scripts/lib/build.sh
source "$root/scripts/lib/build.sh"

usage() {
    sed -n '2,/^set -euo/p' "$0" | sed -e '/^set -euo/d' -e '/SPDX-License-Identifier/d' -e 's/^# \{0,1\}//' >&2
    exit 2
}

mode=demo
vnc_port=""
program=""
while [ $# -gt 0 ]; do
    case "$1" in
        --real) mode=real ;;
        --vnc) vnc_port=5901 ;;
        --vnc=*) vnc_port=${1#--vnc=} ;;
        --program)
            program=${2:-}
            [ -n "$program" ] || usage
            shift
            ;;
        -h | --help) usage ;;
        *) usage ;;
    esac
    shift
done
if [ -n "$vnc_port" ]; then
    if ! [[ "$vnc_port" =~ ^[0-9]+$ ]] || ((vnc_port < 1024 || vnc_port > 65535)); then
        usage
    fi
    if [ "$mode" = real ]; then
        # Qt's VNC server listens on every address of its network namespace; on the real
        # network that would offer the window to every machine that can reach this one.
        say "--vnc works with the demo network only: on the real network, Qt's VNC server would listen on every address of this machine."
        say "On the real network, use a display: a desktop session, or 'ssh -X' from a machine that has one."
        exit 1
    fi
fi

# Without a display the window would have nowhere to appear; say so before any set-up, and
# how to see it anyway. An explicit Qt platform (offscreen, say) needs no display.
if [ -z "$vnc_port" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] &&
    [ -z "${QT_QPA_PLATFORM:-}" ]; then
    say "there is no display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window has nowhere to appear."
    if [ "$mode" = demo ]; then
        say "To see it anyway, run the demo with a VNC server on this machine's loopback:"
        say "    sudo scripts/run.sh --vnc          (then: vncviewer 127.0.0.1::5901)"
        say "From another machine, tunnel the port first: ssh -L 5901:127.0.0.1:5901 THIS-MACHINE"
    fi
    say "Or log in with X forwarding (ssh -X THIS-MACHINE) and run it from there."
    exit 1
fi

# The demo's namespaces need root. A user who may use sudo is asked for it, with the display
# handed on explicitly: sudo keeps little of the caller's environment.
if [ "$mode" = demo ] && [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null; then
        say "the demo network needs root for its network namespaces; asking sudo"
        keep=()
        for name in DISPLAY XAUTHORITY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS BUILD_DIR \
            QT_QPA_PLATFORM LUMIVANE_LOCK_TIMEOUT CMAKE_BUILD_PARALLEL_LEVEL; do
            if [ -n "${!name:-}" ]; then
                keep+=("$name=${!name}")
            fi
        done
        args=()
        [ -z "$vnc_port" ] || args+=("--vnc=$vnc_port")
        [ -z "$program" ] || args+=(--program "$program")
        exec sudo -- env "${keep[@]}" "$self" "${args[@]}"
    fi
    say "the demo network needs root for its network namespaces: run 'sudo scripts/run.sh' or run it as root;"
    say "or run the program on this machine's real network: scripts/run.sh --real"
    exit 1
fi

# The build belongs to the owner of the checkout: when a user's run came here through sudo, root
# installs the packages and the user builds, so that no file of root's is left in the user's
# checkout to stand in the way of the user's next build or of deleting the checkout.
build_as_user=()
if [ -z "$program" ]; then
    build="${BUILD_DIR:-$root/build/release}"
    # Configured as the README's installation configures it, so that either may come first.
    # shellcheck disable=SC2046  # One word a list.
    lumivane_install_packages $(lumivane_package_lists release) || setup_failed
    if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$(stat -c %U "$root")" = "$SUDO_USER" ]; then
        mapfile -t build_as_user < <(invoking_user "$self")
    fi
    if [ ${#build_as_user[@]} -gt 0 ]; then
        # A run that built as root there leaves files that the user cannot replace.
        if [ -e "$build" ] && foreign=$(find "$build" ! -user "$SUDO_USER" -print -quit) &&
            [ -n "$foreign" ]; then
            say "$build holds files that are not $SUDO_USER's ($foreign), so $SUDO_USER cannot build there;"
            say "  hand them back first: sudo chown -R $SUDO_USER: $build"
            exit 1
        fi
        # shellcheck disable=SC2016  # The user's shell expands them.
        "${build_as_user[@]}" bash -c 'source "$1" && lumivane_compile release "$2"' build \
            "$root/scripts/lib/build.sh" "$build"
    else
        lumivane_compile release "$build"
    fi
    program="$build/bin/lumivane"
fi
program=$(readlink -f "$program")
[ -x "$program" ] || {
    say "no program at $program"
    exit 1
}

if [ "$mode" = real ]; then
    echo "Lumivane is starting on this machine's network: type a host name or an address in its window and press Enter."
    range=$(cat /proc/sys/net/ipv4/ping_group_range 2>/dev/null || echo "0 2147483647")
    read -r low high <<<"$range"
    gid=$(id -g "${SUDO_USER:-$(id -un)}" 2>/dev/null || id -g)
    if [ "$(id -u)" -ne 0 ] || [ -n "${SUDO_USER:-}" ]; then
        if ((gid < low || gid > high)); then
            say "note: this machine lets no program of group $gid send echo requests unprivileged (net.ipv4.ping_group_range is '$range');"
            say "  installing the package gives the program its echo helper, or widen the range: sudo sysctl net.ipv4.ping_group_range='0 2147483647'"
        fi
    fi
    mapfile -t as_user < <(invoking_user "$program")
    [ ${#as_user[@]} -gt 0 ] || export "$(session_bus_env "${XDG_RUNTIME_DIR:-}")"
    exec "${as_user[@]}" "$program"
fi

# Networks that runs killed outright left behind go first; then the demo network, with the
# run's inside part in its client namespace. This shell's process becomes the network's, so
# the namespace file of this process stays the one of the machine's own network.
"$root/scripts/testnet.sh" clean >/dev/null || true
exec "$root/scripts/testnet.sh" run --variant demo -- \
    "$root/scripts/run-in-demo.sh" "/proc/$$/ns/net" "$program" ${vnc_port:+"$vnc_port"}
