#!/usr/bin/env bash
# Runs the README's test command on a freshly bootstrapped Debian 12 root, to prove that it
# installs everything it needs. Needs root and debootstrap; the root is kept between runs in
# FRESH_ROOT (made anew with --new), and each run tests a fresh clone of HEAD inside it.
#   scripts/check-fresh-machine.sh [--new]
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
root="${FRESH_ROOT:-/var/tmp/lumivane-fresh-root}"
if [ "${1:-}" = "--new" ]; then
  rm -rf --one-file-system "$root"
fi
if [ ! -x "$root/bin/bash" ]; then
  command -v debootstrap >/dev/null || apt-get install -y -q debootstrap
  debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
# A bootstrapped root lacks the hosts file that an installed machine always has.
[ -f "$root/etc/hosts" ] || printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' > "$root/etc/hosts"
mounts=()
cleanup() {
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount -l "${mounts[$i]}" 2>/dev/null || true
  done
}
trap cleanup EXIT INT TERM HUP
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
rm -rf "$root/src"
# git is not on a fresh machine; clone from outside and copy the clone in.
git clone -q "$repo" "$root/src"
chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
  bash -c 'cd /src && time .ci/run'
