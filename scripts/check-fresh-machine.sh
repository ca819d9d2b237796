#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Tries the README's commands on a freshly bootstrapped Debian 12 root (minbase), to prove that
# each installs everything it needs, and says how many packages it installed and how long it
# took. Needs root and debootstrap. The bootstrapped root is kept in FRESH_ROOT (made anew with
# --new) and never changed: every check runs in a copy of it (FRESH_ROOT.run, replaced by the
# next check and kept until then), with a fresh clone of HEAD in it (or of FRESH_REVISION, to
# measure an earlier state against this one).
#   scripts/check-fresh-machine.sh [--new] [CHECK]
# Checks:
#   test   the test command, as root, as CI runs it (.ci/run); the default
#   run    the README's first steps as root: git, then the run command: the demo network with
#          the window on VNC (FRESH_VNC_PORT, default 5917, on this machine's loopback), ended
#          once the program has run for a while
#   user   the same as an ordinary user who may use sudo, in a clone of the user's own: git
#          first, then the run command, which asks sudo for the network; the user must then be
#          able to delete the clone
#   user-test
#          the test command as that user runs it: sudo scripts/test.sh, in the user's clone
#   release-linux, release-windows
#          the release command for that target, as root, in two clones at different paths, one
#          after the other: the same files, byte for byte, in both
# With FRESH_LOCK_SECONDS=N, another program holds dpkg's lock for the first N seconds of the
# check's command, as apt takes it (an fcntl lock on /var/lib/dpkg/lock-frontend), the way
# unattended-upgrades does on a machine that has just booted: the command must wait for it.
# FRESH_JOBS=N gives the commands CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL, for a
# machine shared with others.
# Exit codes: the command's (or 1 when the user cannot delete the clone, or the two releases
# differ), 2 for a usage error.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
pristine="${FRESH_ROOT:-/var/tmp/lumivane-fresh-root}"
root="$pristine.run"
vnc_port="${FRESH_VNC_PORT:-5917}"
revision="${FRESH_REVISION:-HEAD}"
check="test"
for argument in "$@"; do
    case "$argument" in
        --new) rm -rf --one-file-system "$pristine" ;;
        test | run | user | user-test | release-linux | release-windows) check=$argument ;;
        *)
            sed -n '2,/^set -euo/p' "$0" | sed -e '/^set -euo/d' -e '/SPDX-License-Identifier/d' -e 's/^# \{0,1\}//' >&2
            exit 2
            ;;
    esac
done
if [ ! -x "$pristine/bin/bash" ]; then
    command -v debootstrap >/dev/null || apt-get install -y -q debootstrap
    debootstrap --variant=minbase bookworm "$pristine" http://deb.debian.org/debian
fi

mounts=()
# shellcheck disable=SC2317  # Called by the trap below.
cleanup() {
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        umount -l "${mounts[$i]}" 2>/dev/null || true
    done
}
trap cleanup EXIT INT TERM HUP
rm -rf --one-file-system "$root"
cp -a "$pristine" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# A bootstrapped root lacks the hosts file that an installed machine always has.
[ -f "$root/etc/hosts" ] ||
    printf '127.0.0.1\tlocalhost\n127.0.1.1\t%s\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' \
        "$(hostname)" >"$root/etc/hosts"
# The root must be a mount point of its own, as on a real machine: `ip netns exec` remounts it.
mount --bind "$root" "$root" && mounts+=("$root")
for m in proc sys dev dev/pts run; do
    mkdir -p "$root/$m"
done
mount -t proc proc "$root/proc" && mounts+=("$root/proc")
mount -t sysfs sys "$root/sys" && mounts+=("$root/sys")
mount --bind /dev "$root/dev" && mounts+=("$root/dev")
mount -t devpts devpts "$root/dev/pts" && mounts+=("$root/dev/pts")
mount -t tmpfs tmpfs "$root/run" && mounts+=("$root/run")

# A clone of the revision, made outside, since a fresh root has no git.
clone() {
    git clone -q "$repo" "$1"
    git -C "$1" checkout -q --detach "$revision"
}
# Commands inside the root, as root; arrays rather than functions, so that a command started in
# the background is the process that a signal reaches.
jobs=()
if [ -n "${FRESH_JOBS:-}" ]; then
    jobs=(CMAKE_BUILD_PARALLEL_LEVEL="$FRESH_JOBS" CTEST_PARALLEL_LEVEL="$FRESH_JOBS")
fi
in_root=(chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8
    "${jobs[@]}")
in_root() {
    "${in_root[@]}" "$@"
}
installed() {
    # shellcheck disable=SC2016  # dpkg-query's format, not the shell's.
    in_root dpkg-query -W -f '${db:Status-Status}\n' | grep -c '^installed'
}
# Copies its input to the check's log and to standard output, each line stamped with the
# seconds since the check's command started.
log="$root.log"
rm -f "$log"
started=$(date +%s)
# Holds dpkg's frontend lock in the root for FRESH_LOCK_SECONDS from now, from a process outside
# it (the root has no Python): the same kind of lock on the same file as apt's.
hold_lock() {
    [ -n "${FRESH_LOCK_SECONDS:-}" ] || return 0
    python3 -c '
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o640)
fcntl.lockf(fd, fcntl.LOCK_EX)
print("check: process %d holds %s for %s s" % (os.getpid(), sys.argv[1], sys.argv[2]), flush=True)
time.sleep(float(sys.argv[2]))
print("check: the lock is free again", flush=True)
' "$root/var/lib/dpkg/lock-frontend" "$FRESH_LOCK_SECONDS" &
    sleep 1
}
stamp() {
    while IFS= read -r line; do
        printf '[%4ds] %s\n' $(($(date +%s) - started)) "$line"
    done | tee "$log"
}

# The run command stays until its window closes: it is ended once the program has been up for a
# while, the way Ctrl-C ends it, and then its end by that signal is a success. A run command
# that ends before its program starts fails the check.
run_until_started() {
    started=$(date +%s)
    hold_lock
    "$@" > >(stamp) 2>&1 &
    local command=$! i
    for ((i = 0; i < 3600; i++)); do
        grep -q "Lumivane is starting" "$log" 2>/dev/null && break
        kill -0 "$command" 2>/dev/null || break
        sleep 1
    done
    local ended=""
    if kill -0 "$command" 2>/dev/null; then
        echo "check: the program is starting after $(($(date +%s) - started)) s"
        sleep 10
        if kill -0 "$command" 2>/dev/null; then
            echo "check: the program is still up; ending the run"
            kill -TERM "$command" 2>/dev/null || true
            ended=yes
        fi
    fi
    local status=0
    wait "$command" || status=$?
    sleep 1
    if [ -n "$ended" ] && { [ "$status" -eq 0 ] || [ "$status" -eq 143 ]; }; then
        return 0
    fi
    echo "check: FAIL: the run command ended by itself, with exit code $status" >&2
    return $((status == 0 ? 1 : status))
}

user=lumi
status=0
case "$check" in
    test)
        clone "$root/src"
        before=$(installed)
        started=$(date +%s)
        hold_lock
        in_root bash -c 'cd /src && .ci/run' 2>&1 | stamp || status=$?
        ;;
    run)
        before=$(installed)
        in_root apt-get install -y -q --no-install-recommends git >/dev/null
        echo "check: packages installed $(installed) with git"
        clone "$root/src"
        run_until_started "${in_root[@]}" bash -c "cd /src && exec scripts/run.sh --vnc=$vnc_port" ||
            status=$?
        ;;
    release-linux | release-windows)
        target=${check#release-}
        clones=(/src /home/somebody/releases/of/lumivane)
        before=$(installed)
        in_root apt-get install -y -q --no-install-recommends git >/dev/null
        echo "check: packages installed $(installed) with git"
        started=$(date +%s)
        hold_lock
        for c in "${clones[@]}"; do
            clone "$root$c"
            in_root bash -c "cd $c && scripts/release.sh $target" 2>&1 | stamp || status=$?
            [ "$status" -eq 0 ] || break
            echo "check: $c: packages installed $(installed) after its release"
        done
        if [ "$status" -eq 0 ]; then
            for f in "$root${clones[0]}"/build/dist/*; do
                other="$root${clones[1]}/build/dist/${f##*/}"
                if cmp "$f" "$other"; then
                    echo "check: ${f##*/} the same in both clones: $(sha256sum "$f" | cut -d' ' -f1)"
                else
                    echo "check: FAIL: ${f##*/} differs between the clones" >&2
                    status=1
                fi
            done
            (cd "$root${clones[0]}/build/dist" && sha256sum -c -- *.sha256) || status=1
        fi
        ;;
    user | user-test)
        # What the machine has before the README's first step: a user who may use sudo.
        in_root apt-get install -y -q --no-install-recommends sudo >/dev/null
        in_root useradd --create-home --shell /bin/bash "$user"
        echo "$user ALL=(ALL:ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/$user"
        chmod 440 "$root/etc/sudoers.d/$user"
        uid=$(in_root id -u "$user")
        gid=$(in_root id -g "$user")
        as_user=(chroot --userspec="$uid:$gid" --groups="$gid" "$root" /usr/bin/env -i
            PATH=/usr/bin:/bin HOME="/home/$user" USER="$user" LOGNAME="$user" LANG=C.UTF-8)
        before=$(installed)
        # The README's first step; the clone is made outside, where the repository is, and
        # handed to the user, as a clone the user made would be.
        in_root apt-get install -y -q --no-install-recommends git >/dev/null
        echo "check: packages installed $(installed) with sudo and git"
        clone "$root/home/$user/src"
        in_root chown -R "$user:" "/home/$user/src"
        if [ "$check" = user ]; then
            run_until_started "${as_user[@]}" bash -c "cd ~/src && exec scripts/run.sh --vnc=$vnc_port" ||
                status=$?
        else
            started=$(date +%s)
            hold_lock
            "${as_user[@]}" "${jobs[@]}" bash -c "cd ~/src && sudo ${jobs[*]} scripts/test.sh" 2>&1 |
                stamp || status=$?
        fi
        foreign=$(in_root find "/home/$user/src" ! -user "$user" -print -quit)
        if [ "$check" = user-test ]; then
            # The test command runs as root, through sudo, and so do its builds.
            echo "check: files in the clone that are not $user's: ${foreign:-none}"
        elif "${as_user[@]}" rm -rf "/home/$user/src"; then
            echo "check: $user deleted the clone"
        else
            echo "check: FAIL: $user cannot delete the clone, which holds files that are not $user's ($foreign, ...)" >&2
            status=1
        fi
        ;;
esac
echo "check: $check: exit code $status, $(($(date +%s) - started)) s;" \
    "packages installed $before before, $(installed) after;" \
    "foreign architectures: $(in_root dpkg --print-foreign-architectures | tr '\n' ' ')"
exit "$status"
