#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package holds exactly the program's files, with the right modes and run paths, its
# control fields name Debian packages as its dependencies, its post-install step is there, its
# changelog, copyright file and manual page belong to this version and this licence, and its
# desktop entry and AppStream metadata validate.
#   tests/package/contents_test.sh PACKAGE
set -euo pipefail
package=$(readlink -f "$1")
[ -f "$package" ] || { echo "SKIPPED: no package at $1 (its build was skipped)" >&2; exit 77; }
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
private="usr/lib/$multiarch/lumivane"

# Every file (not folder), with its mode and owner: nothing more and nothing less.
dpkg-deb -c "$package" | awk '$1 !~ /^d/ {print $1, $2, $6}' | sort >"$work/files"
sort >"$work/expected" <<LIST
-rwxr-xr-x root/root ./usr/bin/lumivane
-rw-r--r-- root/root ./$private/libicmp.so
-rw-r--r-- root/root ./$private/liblumivane-base.so
-rwxr-xr-x root/root ./$private/lumivane-icmp-helper
-rw-r--r-- root/root ./usr/share/applications/com.corvatek.Lumivane.desktop
-rw-r--r-- root/root ./usr/share/metainfo/com.corvatek.Lumivane.metainfo.xml
-rw-r--r-- root/root ./usr/share/icons/hicolor/16x16/apps/lumivane.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/32x32/apps/lumivane.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/48x48/apps/lumivane.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/64x64/apps/lumivane.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/128x128/apps/lumivane.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/256x256/apps/lumivane.png
-rw-r--r-- root/root ./usr/share/doc/lumivane/copyright
-rw-r--r-- root/root ./usr/share/doc/lumivane/changelog.gz
-rw-r--r-- root/root ./usr/share/man/man1/lumivane.1.gz
-rw-r--r-- root/root ./usr/share/lintian/overrides/lumivane
LIST
diff -u "$work/expected" "$work/files" >&2 || fail "the package's files differ from the list above"

field() { dpkg-deb -f "$package" "$1"; }
[ "$(field Package)" = lumivane ] || fail "Package is '$(field Package)'"
source_root="$(cd "$(dirname "$0")/../.." && pwd)"
version=$(sed -n 's/^project(Lumivane VERSION \([0-9.]*\).*/\1/p' "$source_root/CMakeLists.txt")
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ "$(field Recommends)" = qt6-wayland ] || fail "Recommends is '$(field Recommends)', not qt6-wayland"
depends=$(field Depends)
echo "Depends: $depends"
echo "$depends" | tr ',' '\n' | sed -e 's/(.*)//' -e 's/ //g' >"$work/depends"
for needed in libqt6widgets6 libqt6gui6 libqt6core6 libc6 libstdc++6 fonts-ipafont-gothic libcap2-bin; do
    grep -qxF "$needed" "$work/depends" || fail "Depends lacks $needed"
done
# Every dependency is a Debian package: one installed here, or one the package lists know of.
while read -r dependency; do
    dpkg-query -W "$dependency" >/dev/null 2>&1 || apt-cache show "$dependency" >/dev/null 2>&1 ||
        fail "Depends names $dependency, which is no Debian package"
done <"$work/depends"


dpkg-deb -e "$package" "$work/control"
[ -x "$work/control/postinst" ] || fail "no executable postinst"
grep -q "setcap cap_net_raw+ep" "$work/control/postinst" || fail "the postinst does not give the capability"
grep -q "/$private/lumivane-icmp-helper" "$work/control/postinst" || fail "the postinst names another helper"
sh -n "$work/control/postinst" || fail "the postinst is no valid shell script"

# Run paths: the program finds the private folder relative to itself, the echo service finds the
# base library beside itself, and the helper, which the loader treats as privileged, has none
# and needs no shared library at all.
dpkg-deb -x "$package" "$work/root"
runpath() { readelf -d "$work/root/$1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p'; }
needed() { readelf -d "$work/root/$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
echo "run paths: program '$(runpath usr/bin/lumivane)', echo service '$(runpath "$private/libicmp.so")', helper '$(runpath "$private/lumivane-icmp-helper")'"
runpath usr/bin/lumivane | tr ':' '\n' | grep -qx "\$ORIGIN/../lib/$multiarch/lumivane" ||
    fail "the program's run path does not reach $private"
[ "$(runpath "$private/libicmp.so")" = "\$ORIGIN" ] || fail "the echo service's run path is not \$ORIGIN"
readelf -d "$work/root/$private/lumivane-icmp-helper" | grep -qE "\((RUNPATH|RPATH)\)" &&
    fail "the helper has a run path"
[ -z "$(needed "$private/lumivane-icmp-helper")" ] ||
    fail "the helper needs shared libraries: $(needed "$private/lumivane-icmp-helper" | tr '\n' ' ')"
readelf -h "$work/root/$private/lumivane-icmp-helper" | grep -q "DYN (Position-Independent Executable" ||
    fail "the helper is not position-independent"
needed usr/bin/lumivane | grep -qx liblumivane-base.so || fail "the program does not link the base library"
# Nothing in the package was built with a sanitizer.
for binary in usr/bin/lumivane "$private/libicmp.so" "$private/lumivane-icmp-helper"; do
    needed "$binary" | grep -qE "lib(a|ub)san" && fail "$binary was built with a sanitizer"
done

# The documents: the changelog's newest entry is this version's, and the copyright file, in
# Debian's machine-readable format, carries the LICENSE file's holder and text.
doc="$work/root/usr/share/doc/lumivane"
changelog_version=$(gzip -dc "$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version)
[ "$changelog_version" = "$version" ] ||
    fail "the changelog's newest entry is $changelog_version, not the project's version $version (add an entry to CHANGELOG)"
head -n 1 "$doc/copyright" | grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
    fail "the copyright file is not in the machine-readable format"
holder=$(sed -n 's/^Copyright (c) //p' "$source_root/LICENSE")
grep -qxF "Copyright: $holder" "$doc/copyright" || fail "the copyright file does not name '$holder'"
# The last paragraph's text, with the format's indent and its lone full stops undone.
awk '/^License: Expat$/ { start = NR } { line[NR] = $0 } END { for (i = start + 1; i <= NR; i++) print line[i] }' \
    "$doc/copyright" | sed -e 's/^ //' -e 's/^\.$//' >"$work/licence"
sed -n '/^Permission is hereby granted/,$p' "$source_root/LICENSE" >"$work/licence.expected"
diff -u "$work/licence.expected" "$work/licence" >&2 || fail "the copyright file's licence text differs from LICENSE"
gzip -dc "$work/root/usr/share/man/man1/lumivane.1.gz" | head -n 5 | grep -q "^\.TH LUMIVANE 1 .*\"Lumivane $version\"" ||
    fail "the manual page is not lumivane(1) of version $version"

if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$work/root/usr/share/metainfo/com.corvatek.Lumivane.metainfo.xml" ||
        fail "the AppStream metadata does not validate"
else
    fail "appstreamcli is not installed (Debian package appstream)"
fi
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$work/root/usr/share/applications/com.corvatek.Lumivane.desktop" ||
        fail "the desktop entry does not validate"
fi
grep -qx "Icon=lumivane" "$work/root/usr/share/applications/com.corvatek.Lumivane.desktop" ||
    fail "the desktop entry names another icon"
# A PNG file starts with its signature and then its header chunk, whose first two words are
# the width and the height.
for size in 16 32 48 64 128 256; do
    icon="$work/root/usr/share/icons/hicolor/${size}x$size/apps/lumivane.png"
    header=$(od -An -tx1 -N24 "$icon" | tr -d ' \n')
    printf -v expected '89504e470d0a1a0a0000000d49484452%08x%08x' "$size" "$size"
    [ "$header" = "$expected" ] || fail "the $size pixel icon is not a $size x $size PNG"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures checks failed" >&2
    exit 1
fi
echo "PASS: files, fields, post-install step, run paths, documents and desktop metadata"
