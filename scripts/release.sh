#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes a release of Lumivane for users to download. First installs the Debian packages that
# the release's build lacks, and only those (scripts/lib/build.sh, lumivane_package_lists).
#
#   scripts/release.sh linux [--out DIR]
#   scripts/release.sh windows [--out DIR]
#
# linux: the Debian package of the Linux program, built afresh in a clean folder
# (build/package) with the preset "package" and packed by CPack, as DIR/lumivane_VERSION_ARCH.deb
# (ARCH is this machine's Debian architecture, amd64 say), with its SHA-256 sum beside it in
# DIR/lumivane_VERSION_ARCH.deb.sha256. The package's files carry the time SOURCE_DATE_EPOCH.
#
# windows: the 32-bit Windows program, built afresh in a clean folder (build/windows-release)
# with the preset "windows-release" (Release, stripped, the run-times linked in), checked, and
# packed with its README.txt and the licence into DIR/lumivane-VERSION-win32.zip, with the zip's
# SHA-256 sum beside it in DIR/lumivane-VERSION-win32.zip.sha256.
#
# DIR is build/dist by default; VERSION is the project's version, from project() in the top
# CMakeLists.txt. A sum file is in the format of `sha256sum`: `sha256sum -c NAME.sha256`, in
# the folder that holds both files, checks it.
#
# A release is reproducible: the same tree and tool chain give the same files, byte for byte,
# in whatever folder they are built. Their times are SOURCE_DATE_EPOCH (seconds since 1970,
# UTC), which is the time of the tree's last commit unless the environment sets it; the zip
# holds its files in a fixed order, with fixed permissions and no extra fields.
#
# Exits with 0 when the release is written, 1 when building or checking it failed (with the
# reason on standard error), 2 for a usage error, 3 when the Debian packages could not be
# installed (scripts/install-deps.sh says why).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/lib/build.sh
source "$root/scripts/lib/build.sh"

usage() {
    echo "usage: scripts/release.sh linux|windows [--out DIR]" >&2
    exit 2
}
fail() {
    echo "release: $*" >&2
    exit 1
}

[ $# -ge 1 ] || usage
target=$1
shift
out="$root/build/dist"
while [ $# -gt 0 ]; do
    case "$1" in
        --out)
            [ $# -ge 2 ] || usage
            out=$2
            shift 2
            ;;
        *) usage ;;
    esac
done
case "$target" in
    linux | windows) ;;
    *) usage ;;
esac

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null) ||
        fail "not a git checkout: set SOURCE_DATE_EPOCH to the release's time"
fi
export SOURCE_DATE_EPOCH
# The licence that the zip and the package's copyright file carry is the one file at the root.
[ -f "$root/LICENSE" ] || fail "no LICENSE at the root of $root: the release ships it"
mkdir -p "$out"
out=$(cd "$out" && pwd)

# Builds PRESET afresh in BUILD_DIR, a clean folder: nothing of an earlier build (another
# configuration, a stale object) may reach the release.
build_release() {
    local preset=$1 build=$2
    shift 2
    # shellcheck disable=SC2046  # One word a list.
    if ! lumivane_install_packages $(lumivane_package_lists "$preset"); then
        echo "release: set-up failed: the Debian packages that the build needs could not be installed (the reason is above)" >&2
        exit 3
    fi
    rm -rf "$build"
    lumivane_compile "$preset" "$build" "$@" >&2 || fail "building $build failed"
}

# ---- The Linux release: the Debian package and its sum. ----
if [ "$target" = linux ]; then
    build="$root/build/package"
    build_release package "$build"
    package=$(lumivane_deb "$build") || fail "packaging $build failed"
    name=$(basename "$package")
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    [ "$name" = "lumivane_${version}_$(dpkg --print-architecture).deb" ] ||
        fail "CPack named the package $name"
    [ "$(dpkg-deb -f "$package" Version)" = "$version" ] ||
        fail "$name is not of version $version"
    rm -f "$out/$name" "$out/$name.sha256"
    cp "$package" "$out/$name"
    (cd "$out" && sha256sum "$name" >"$name.sha256")
    echo "release: $out/$name" >&2
    echo "release: $out/$name.sha256: $(cut -d' ' -f1 "$out/$name.sha256")" >&2
    exit 0
fi

# ---- The Windows release. ----
build="$root/build/windows-release"
build_release windows-release "$build" lumivane
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
exe="$build/bin/lumivane.exe"
objdump=$(sed -n 's/^CMAKE_OBJDUMP:FILEPATH=//p' "$build/CMakeCache.txt")
windres=$(sed -n 's/^LUMIVANE_MINGW_WINDRES:FILEPATH=//p' "$build/CMakeCache.txt")

# ---- The exe as it ships: a 32-bit GUI program without symbols or debug information, whose
# every import Windows XP SP3 has, with its version record and its manifest. ----
file -b "$exe" | grep -q '^PE32 executable (GUI) Intel 80386' ||
    fail "$exe is not a 32-bit Windows GUI program: $(file -b "$exe")"
if "$objdump" -h "$exe" | grep -q '\.debug_'; then
    fail "$exe still has debug sections"
fi
if "$objdump" -t "$exe" | grep -q '^\['; then
    fail "$exe still has its symbols"
fi
"$root/tests/windows/program_imports_test.sh" "$objdump" "$exe" \
    "$root/tests/windows/xp-exports.txt" >&2 || fail "$exe imports what Windows XP lacks"
resources=$("$windres" -i "$exe" -O rc)
grep -q '^1 24 /\* RT_MANIFEST \*/' <<<"$resources" || fail "$exe has no manifest"
grep -q '^1 VERSIONINFO' <<<"$resources" || fail "$exe has no version record"

# ---- The zip: lumivane.exe, README.txt and LICENSE.txt, in that order. ----
name="lumivane-$version-win32"
stage="$build/stage"
mkdir -p "$stage"
cp "$exe" "$stage/lumivane.exe"
# The licence as Windows reads a text file: named .txt, so that a double click opens it, and with
# CR LF line ends, without which Notepad before Windows 10 shows it as one line.
sed 's/\r*$/\r/' "$root/LICENSE" >"$stage/LICENSE.txt"
# What the program is, in Japanese and then English: UTF-8 with a byte order mark and CR LF line
# ends, so that Notepad on every Windows from XP on shows it as written.
{
    printf '\xef\xbb\xbf'
    sed 's/$/\r/' <<TEXT
Lumivane $version
================

【日本語】

Lumivane は、IPv4 ホストまでの経路を調べる小さなツールです。ホスト名またはアドレスを
入力して「実行」か Enter を押すと、TTL を 1 から 30 まで増やしながら ICMP エコー要求を
ホップごとに 3 回送り、応答したホップごとに番号、最小・平均・最大の往復時間 (ミリ秒)、
ホスト名、IP アドレスを一覧に表示します。見出しをクリックすると並べ替えられます。

動作環境: Windows XP SP3 以降の 32 ビット版または 64 ビット版 Windows。必要なものは
Windows だけです。インストールは不要で、lumivane.exe を任意のフォルダーに置いて
実行します。画面は日本語です。Windows 自身の ICMP サービス (ICMP.DLL) を使うため、
経路を調べるのに管理者権限は要りません。

日本語の文字を表示するには日本語のフォントが要ります。Windows Vista 以降はどの言語の
Windows にも入っています。日本語版、中国語版、韓国語版以外の Windows XP では、
東アジア言語のファイルを追加するまで文字がすべて四角で表示されます。
[コントロール パネル] の [地域と言語のオプション] (Regional and Language Options) を開き、
[言語] (Languages) タブで [東アジア言語のファイルをインストールする] (Install files for
East Asian languages) をオンにして [OK] を押してください。Windows XP の CD と
再起動を求められることがあります。

ライセンス: MIT ライセンス。Copyright (c) 2026 the Lumivane authors。全文は
同梱の LICENSE.txt にあります。

[English]

Lumivane is a small tool that traces the IPv4 path to a host. Type a host name or an address
and press 実行 (Start) or Enter: it sends ICMP echo requests with a TTL of 1 up to 30, three
per hop, and lists every hop that answered with its number, the smallest, average and largest
round trip in milliseconds, its host name and its IP address. A click on a column header
sorts the list.

Requirements: 32-bit or 64-bit Windows XP SP3 or later, and nothing else. There is nothing to
install: put lumivane.exe in any folder and run it. The interface is in Japanese. Tracing
needs no administrator rights, since it uses Windows' own ICMP service (ICMP.DLL).

The Japanese texts need Japanese fonts. Windows Vista and later have them in every language.
Windows XP in a language other than Japanese, Chinese or Korean shows every text as boxes
until its East Asian language files are installed: open Control Panel, Regional and Language
Options, the Languages tab, tick "Install files for East Asian languages" and press OK.
Windows XP may ask for its CD and to restart.

Licence: the MIT License. Copyright (c) 2026 the Lumivane authors. The full text is in the
file LICENSE.txt beside this one.
TEXT
} >"$stage/README.txt"

# Fixed times (UTC, as the zip stores local times), permissions and order; no extra fields
# (-X: no Unix times, owners or other attributes) and no folder entries.
files=(lumivane.exe README.txt LICENSE.txt)
for f in "${files[@]}"; do
    chmod 644 "$stage/$f"
    TZ=UTC touch -d "@$SOURCE_DATE_EPOCH" "$stage/$f"
done
mkdir -p "$out"
zip_file="$(cd "$out" && pwd)/$name.zip"
rm -f "$zip_file" "$zip_file.sha256"
(cd "$stage" && TZ=UTC zip -q -X -D -9 "$zip_file" "${files[@]}")
(cd "$(dirname "$zip_file")" && sha256sum "$name.zip" >"$name.zip.sha256")
echo "release: $zip_file" >&2
echo "release: $zip_file.sha256: $(cut -d' ' -f1 "$zip_file.sha256")" >&2
