#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows release is reproducible: two copies of the tree at different paths, each released
# from a clean build folder of its own (scripts/release.sh windows) with the same tool chain and
# the same SOURCE_DATE_EPOCH, give the very same lumivane.exe and zip, byte for byte; and the
# zip holds lumivane.exe, README.txt and LICENSE.txt, with the sum file beside it checking it.
# The two texts read right in Notepad on every Windows: CR LF line ends throughout, the licence
# the tree's LICENSE and README.txt saying, in Japanese and in English, what a Windows XP
# without the East Asian language files needs.
#
#   release_reproducible_test.sh SOURCE_DIR WORK_DIR
#
# The copies hold the files of SOURCE_DIR that git tracks or would (untracked ones it does not
# ignore) as they are in its working tree, as a clone of that tree would. WORK_DIR is emptied
# first and holds the copies afterwards. Exits with 0 when the releases match, 1 when they do not
# or a release failed, 77 (skipped) when SOURCE_DIR is not a git checkout.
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
for copy in "${copies[@]}"; do
    "$copy/scripts/release.sh" windows --out "$copy/out" >"$copy.log" 2>&1 ||
        { cat "$copy.log" >&2; fail "the release in $copy failed"; }
done

a=${copies[0]}
b=${copies[1]}
zip_name=$(cd "$a/out" && ls -- *-win32.zip)
[ -f "$b/out/$zip_name" ] || fail "the second release has no $zip_name"
cmp "$a/build/windows-release/bin/lumivane.exe" "$b/build/windows-release/bin/lumivane.exe" ||
    fail "the two builds' lumivane.exe differ"
cmp "$a/out/$zip_name" "$b/out/$zip_name" || fail "the two releases' $zip_name differ"
cmp "$a/out/$zip_name.sha256" "$b/out/$zip_name.sha256" || fail "the two sums differ"
(cd "$a/out" && sha256sum -c --quiet "$zip_name.sha256") || fail "the sum does not check"
listing=$(unzip -Z1 "$a/out/$zip_name" | tr '\n' ' ')
[ "$listing" = "lumivane.exe README.txt LICENSE.txt " ] || fail "the zip holds $listing"
unzip -p "$a/out/$zip_name" lumivane.exe | cmp - "$a/build/windows-release/bin/lumivane.exe" ||
    fail "the zip's lumivane.exe is not the one built"
# Every line ends with CR LF, the last one too, and no CR stands anywhere else.
crlf_throughout() {
    tr -d '\r' <"$1" | sed 's/$/\r/' >"$1.crlf"
    [ "$(tail -c 2 "$1" | od -An -tx1 | tr -d ' \n')" = 0d0a ] && cmp -s "$1.crlf" "$1"
}
for text in README.txt LICENSE.txt; do
    unzip -p "$a/out/$zip_name" "$text" >"$work/$text"
    crlf_throughout "$work/$text" || fail "not every line of the zip's $text ends with CR LF"
done
tr -d '\r' <"$work/LICENSE.txt" | cmp - "$source_dir/LICENSE" ||
    fail "the zip's LICENSE.txt is not the tree's LICENSE"
for said in '東アジア言語のファイルをインストールする' 'Install files for East Asian languages' \
    'LICENSE.txt にあります' 'file LICENSE.txt beside'; do
    grep -qF "$said" "$work/README.txt" || fail "the zip's README.txt does not say: $said"
done
echo "two releases at different paths: $zip_name and lumivane.exe the same, byte for byte"
