#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The package's post-install step follows the prefix the package really installs under: the
# released build packaged again for another prefix (/opt/lumivane) puts its files there, its
# post-install step names the helper there, and dpkg installing it into a fresh root folder
# leaves that helper with its capability.
#   tests/package/prefix_test.sh PACKAGE_BUILD_DIR
# Needs root (dpkg into another root, setcap).
set -euo pipefail
build=$1
[ -f "$build/CPackConfig.cmake" ] || { echo "SKIPPED: no package build at $build (its build was skipped)" >&2; exit 77; }
[ "$(id -u)" -eq 0 ] || { echo "prefix_test: SKIPPED: needs root" >&2; exit 77; }
command -v setcap >/dev/null || { echo "prefix_test: SKIPPED: setcap is not installed" >&2; exit 77; }
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"

prefix=/opt/lumivane
(cd "$build" && cpack -G DEB -B "$work/out" -D CPACK_PACKAGING_INSTALL_PREFIX=$prefix) \
    >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack failed for the prefix $prefix"; }
package=$(ls "$work"/out/lumivane_*.deb)
# The library folder below the prefix is the build's own (lib/<multiarch> for /usr, lib for
# CMake's default /usr/local).
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
helper="$prefix/$libdir/lumivane/lumivane-icmp-helper"

contents=$(dpkg-deb -c "$package" | awk '{print $6}')
grep -qx ".$helper" <<<"$contents" ||
    fail "the package has no $helper: $(tr '\n' ' ' <<<"$contents")"
grep -qx ".$prefix/bin/lumivane" <<<"$contents" || fail "the package has no $prefix/bin/lumivane"
dpkg-deb -e "$package" "$work/control"
grep -qx "helper=\"\${DPKG_ROOT:-}$helper\"" "$work/control/postinst" ||
    fail "the post-install step names another helper: $(grep '^helper=' "$work/control/postinst")"

root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-script-chrootless --force-depends -i "$package" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "dpkg -i failed"; }
grep -q "setcap failed\|setcap is not installed" "$work/install.log" &&
    { cat "$work/install.log" >&2; fail "the post-install step could not give the capability"; }
capabilities=$(getcap "$root$helper")
[ "${capabilities##* }" = "cap_net_raw=ep" ] || fail "the helper has '$capabilities', not cap_net_raw=ep"
echo "PASS: packaged for $prefix, installed: $capabilities"
