#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package installed by dpkg into a fresh root-owned folder, its real post-install
# step run there: the helper gets its capability, an ordinary user traces the test network
# with the installed program where ICMP datagram sockets are refused (tests/package/
# trace-installed.sh), and a purge leaves nothing behind. Also: where setcap fails, the
# post-install step says so and the installation still completes.
#   tests/package/install_test.sh PACKAGE
# Needs root (dpkg into another root, setcap, network namespaces).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
package=$(readlink -f "$1")
[ -f "$package" ] || { echo "SKIPPED: no package at $1 (its build was skipped)" >&2; exit 77; }
[ "$(id -u)" -eq 0 ] || { echo "install_test: SKIPPED: needs root" >&2; exit 77; }
command -v setcap >/dev/null || { echo "install_test: SKIPPED: setcap is not installed" >&2; exit 77; }

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A root folder of its own that every user may enter, as / is, with an empty package database.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
chmod 755 "$work" "$root"

# The maintainer scripts run outside the root folder, with DPKG_ROOT naming it, as they do for
# dpkg --root; the dependencies are this system's and not in the folder's database.
dpkg_in_root() {
    dpkg --root="$root" --force-script-chrootless --force-depends "$@"
}
dpkg_in_root -i "$package" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "dpkg -i failed"; }
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
helper="$root/usr/lib/$multiarch/lumivane/lumivane-icmp-helper"
capabilities=$(getcap "$helper")
echo "installed: $capabilities"
[ "${capabilities##* }" = "cap_net_raw=ep" ] || fail "the helper has '$capabilities', not exactly cap_net_raw=ep"
[ "$(stat -c '%a %U' "$helper")" = "755 root" ] || fail "the helper is $(stat -c '%a %U' "$helper")"

# The post-install step where setcap cannot succeed (here: no helper at that path) tells why,
# and does not fail the installation.
dpkg-deb -e "$package" "$work/control"
status=0
DPKG_ROOT="$work/nowhere" "$work/control/postinst" configure 2>"$work/postinst.err" || status=$?
[ "$status" -eq 0 ] || fail "the post-install step failed with $status where setcap failed"
grep -q "lumivane: setcap failed on $work/nowhere/usr/lib/$multiarch/lumivane/lumivane-icmp-helper" \
    "$work/postinst.err" || { cat "$work/postinst.err" >&2; fail "the post-install step kept setcap's failure quiet"; }
echo "where setcap fails the post-install step says: $(tail -n 1 "$work/postinst.err")"

"$here/../../scripts/testnet.sh" run --variant raw-only -- "$here/trace-installed.sh" "$root"

dpkg_in_root --purge lumivane >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; fail "dpkg --purge failed"; }
left=$(cd "$root" && find . -mindepth 1 ! -path './var' ! -path './var/lib' ! -path './var/lib/dpkg' ! -path './var/lib/dpkg/*')
[ -z "$left" ] || fail "left behind after the purge: $left"
echo "PASS: installed, traced as nobody through the helper, purged without a trace"
