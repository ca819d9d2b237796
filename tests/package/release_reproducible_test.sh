#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Linux release is reproducible: two copies of the tree at different paths, each released
# from a clean build folder of its own (scripts/release.sh linux) with the same tool chain and
# the same SOURCE_DATE_EPOCH, give the very same Debian package, byte for byte, named for the
# project's version and this machine's architecture, with the sum file beside it checking it
# and every file in it dated SOURCE_DATE_EPOCH.
#
#   release_reproducible_test.sh SOURCE_DIR WORK_DIR
#
# The copies hold the files of SOURCE_DIR that git tracks or would (untracked ones it does not
# ignore) as they are in its working tree, as a clone of that tree would. WORK_DIR is emptied
# first and holds the copies afterwards. The two releases build at the same time, each with
# half of the processors. Exits with 0 when the releases match, 1 when they do not or a release
# failed, 77 (skipped) when SOURCE_DIR is not a git checkout.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: release_reproducible_test.sh SOURCE_DIR WORK_DIR" >&2
    exit 2
fi
source_dir=$1
work=$2
# shellcheck source=tests/tree-copies.sh
source "$(dirname "$0")/../tree-copies.sh"
tree_copies "$source_dir" "$work"
jobs=$((($(nproc) + 1) / 2))
releases=()
for copy in "${copies[@]}"; do
    CMAKE_BUILD_PARALLEL_LEVEL=$jobs "$copy/scripts/release.sh" linux --out "$copy/out" \
        >"$copy.log" 2>&1 &
    releases+=($!)
done
for i in "${!copies[@]}"; do
    wait "${releases[$i]}" ||
        { cat "${copies[$i]}.log" >&2; fail "the release in ${copies[$i]} failed"; }
done

a=${copies[0]}
b=${copies[1]}
version=$(sed -n 's/^project(Lumivane VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
name="lumivane_${version}_$(dpkg --print-architecture).deb"
listing=$(cd "$a/out" && ls)
[ "$listing" = "$name"$'\n'"$name.sha256" ] || fail "the release holds: $listing"
[ -f "$b/out/$name" ] || fail "the second release has no $name"
cmp "$a/out/$name" "$b/out/$name" || {
    dpkg-deb -c "$a/out/$name" >"$work/a.contents"
    dpkg-deb -c "$b/out/$name" >"$work/b.contents"
    diff "$work/a.contents" "$work/b.contents" >&2 || true
    fail "the two releases' $name differ"
}
cmp "$a/out/$name.sha256" "$b/out/$name.sha256" || fail "the two sums differ"
(cd "$a/out" && sha256sum -c --quiet "$name.sha256") || fail "the sum does not check"
[ "$(dpkg-deb -f "$a/out/$name" Package Version | tr '\n' ' ')" = "Package: lumivane Version: $version " ] ||
    fail "$name is not the package lumivane of version $version"
# Every member of the deb and every file in it dated SOURCE_DATE_EPOCH.
dated=$(TZ=UTC date -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M')
other=$(dpkg-deb --fsys-tarfile "$a/out/$name" | TZ=UTC tar -tvf - | grep -vF " $dated " || true)
[ -z "$other" ] || fail "files in $name are not dated $dated: $other"
echo "two releases at different paths: $name the same, byte for byte ($(cut -d' ' -f1 "$a/out/$name.sha256"))"
