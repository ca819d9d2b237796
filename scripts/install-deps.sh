#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages of the named lists in scripts/debian-packages.txt (every list
# when none is named) that are not installed yet. Quick when all are present; needs root (or
# sudo) when one is missing.
#   scripts/install-deps.sh [LIST...]
#   LUMIVANE_LOCK_TIMEOUT=SECONDS scripts/install-deps.sh ...
#
# While another program uses the package system (unattended-upgrades for minutes after a fresh
# machine boots, an apt or dpkg in another terminal), it says once which process holds the
# lock and waits for it, up to LUMIVANE_LOCK_TIMEOUT seconds (default 600), through apt's own
# lock time-out. The package lists are read anew (apt-get update) only when they lack a
# package to install, or once after an installation that failed for another reason than the
# lock, since lists that are out of date name files that the archive no longer has.
#
# Exit codes: 0 when every package is there, 2 for a list that does not exist, 3 when the
# package system stayed locked for the whole time-out, 4 when apt-get failed otherwise (its
# own message says why).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
lists="$here/debian-packages.txt"
timeout=${LUMIVANE_LOCK_TIMEOUT:-600}
say() {
    echo "install-deps: $*" >&2
}
mapfile -t known < <(sed -n 's/^\[\([a-z]*\)\][[:space:]]*$/\1/p' "$lists")
selected=("$@")
[ ${#selected[@]} -gt 0 ] || selected=("${known[@]}")
for list in "${selected[@]}"; do
    if ! printf '%s\n' "${known[@]}" | grep -qxF -- "$list"; then
        say "no list '$list'; the lists are: ${known[*]}"
        exit 2
    fi
done
if ! [[ "$timeout" =~ ^[0-9]+$ ]]; then
    say "LUMIVANE_LOCK_TIMEOUT is '$timeout', not a number of seconds"
    exit 2
fi
# The packages of the selected lists: a list's lines up to the next list's name, without the
# comments and the empty lines.
mapfile -t wanted < <(awk -v selected=" ${selected[*]} " '
  /^\[[a-z]+\][[:space:]]*$/ { name = substr($1, 2, length($1) - 2); next }
  { sub(/#.*/, ""); gsub(/[[:space:]]/, "") }
  $0 != "" && index(selected, " " name " ") { print }' "$lists")
missing=()
for pkg in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
    [ "$status" = "installed" ] || missing+=("$pkg")
done
if [ "${#missing[@]}" -eq 0 ]; then
    exit 0
fi
say "installing the Debian packages ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        say "installing them needs root: run this as root, or install sudo and give yourself the right to use it"
        exit 4
    fi
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

# Prints "PID (NAME)" of the process that holds a POSIX lock on FILE, as apt takes it, or
# nothing when none is held. /proc/locks names the locked file by its device (hexadecimal
# major:minor) and inode; a line with "->" is a process waiting for a lock.
lock_holder() {
    local id pid
    [ -e "$1" ] || return 0
    id=$(stat -c '%Hd %Ld %i' "$1" | awk '{ printf "%02x:%02x:%s", $1, $2, $3 }')
    pid=$(awk -v id="$id" '$2 != "->" && $6 == id { print $5; exit }' /proc/locks)
    [ -z "$pid" ] || echo "$pid ($(cat "/proc/$pid/comm" 2>/dev/null || echo gone))"
}

# apt-get waits for dpkg's locks itself (DPkg::Lock::Timeout) and names the process that holds
# them, but says so every second: its first such line stays, with how long it may wait. Into a
# pipe apt-get's output would come in blocks of several kilobytes, that line half a minute
# late; stdbuf has it written line by line, and the shell passes each line on as it comes
# (mawk, a minimal Debian's awk, would wait for a block of its input).
apt_get() {
    local status
    set +e
    "${sudo[@]}" stdbuf -oL apt-get -q -o DPkg::Lock::Timeout="$timeout" "$@" 2>&1 |
        {
            local told="" line
            while IFS= read -r line; do
                case "$line" in
                    "Waiting for cache lock"*)
                        [ -z "$told" ] || continue
                        told=yes
                        echo "$line"
                        say "waiting for it to finish, at most $timeout s"
                        ;;
                    *) echo "$line" ;;
                esac
            done
        }
    status=${PIPESTATUS[0]}
    set -e
    return "$status"
}
# After a failure: exits with 3, saying so, when the package system is still locked.
locked_out() {
    local file holder
    for file in /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock; do
        holder=$(lock_holder "$file")
        if [ -n "$holder" ]; then
            say "the package system was still in use by process $holder after ${timeout} s; try again once it has finished"
            exit 3
        fi
    done
}
# apt-get update takes the package lists' lock without waiting for it, so the wait is here.
updated=""
update() {
    local holder waited=0
    holder=$(lock_holder /var/lib/apt/lists/lock)
    if [ -n "$holder" ]; then
        say "the package lists are being read by process $holder; waiting for it to finish, at most ${timeout} s"
        while [ -n "$(lock_holder /var/lib/apt/lists/lock)" ] && [ "$waited" -lt "$timeout" ]; do
            sleep 1
            waited=$((waited + 1))
        done
    fi
    if ! apt_get update; then
        locked_out
        say "apt-get update failed (its message is above)"
        exit 4
    fi
    updated=yes
}
install() {
    apt_get install -y --no-install-recommends -- "${missing[@]}" && return
    locked_out
    return 1
}

# --- Packages of another architecture (Wine's 32-bit half, wine32:i386, for the Windows tests):
# dpkg must know the architecture, and the package lists must then be read anew. ---
for pkg in "${missing[@]}"; do
    case "$pkg" in
        *:*)
            arch="${pkg##*:}"
            if [ "$arch" != "$(dpkg --print-architecture)" ] &&
                ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
                say "adding the package architecture $arch"
                "${sudo[@]}" dpkg --add-architecture "$arch"
            fi
            ;;
    esac
done
# --- end of the other architectures ---

# A fresh machine may have no package lists yet, or lists that lack a package named here (those
# of an architecture just added, say): each package must have a version to install.
candidates=$(apt-cache policy -- "${missing[@]}" 2>/dev/null | grep -c '^ *Candidate: [^(]' || true)
if [ "$candidates" -ne "${#missing[@]}" ]; then
    update
fi
if ! install; then
    if [ -n "$updated" ]; then
        say "apt-get install failed (its message is above)"
        exit 4
    fi
    say "apt-get install failed; reading the package lists anew and trying once more"
    update
    install || {
        say "apt-get install failed (its message is above)"
        exit 4
    }
fi
