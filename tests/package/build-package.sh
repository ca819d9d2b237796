#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package the way it is released: a Release build without sanitizers or
# tests, for the prefix /usr (the preset "package"), and CPack's DEB generator
# (scripts/lib/build.sh, lumivane_deb). Leaves the package at OUT/lumivane.deb (a link to
# CPack's file); the build stays in OUT/build, so that a later run only rebuilds what changed.
#   tests/package/build-package.sh OUT
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out=$1
for tool in cmake cpack ninja dpkg-deb; do
    command -v "$tool" >/dev/null || { echo "build-package: SKIPPED: no $tool" >&2; exit 77; }
done
# shellcheck source=scripts/lib/build.sh
source "$root/scripts/lib/build.sh"
mkdir -p "$out"
# The test command has installed the packages already. The package is made as the release
# command makes it (scripts/release.sh linux), in a folder kept between runs.
lumivane_compile package "$out/build" >"$out/build.log" ||
    { cat "$out/build.log" >&2; exit 1; }
package=$(lumivane_deb "$out/build")
ln -sf "$package" "$out/lumivane.deb"
echo "built $package"
