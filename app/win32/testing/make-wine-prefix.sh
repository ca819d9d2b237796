#!/usr/bin/env bash
# Makes the Wine prefix of the Windows window tests once, and the Japanese locale that gives
# Wine the ANSI code page 932, without touching the machine's own locales.
#
# Usage: make-wine-prefix.sh PREFIX LOCALES
#
# The prefix runs every program in a virtual desktop of Wine's own, which draws the windows'
# frames, captions and system menus and keeps the keyboard focus itself, so that no window
# manager is needed. The templates' font "ＭＳ Ｐゴシック" and the menu and caption font "MS UI
# Gothic" do not exist under Wine; both are replaced by IPAPGothic, so that Japanese texts
# render instead of boxes.
set -euo pipefail

prefix=$1
locales=$2
stamp="$prefix/.lumivane-prefix"
[ -e "$stamp" ] && exit 0
command -v wine >/dev/null || { echo "SKIPPED: wine is not installed" >&2; exit 77; }

mkdir -p "$locales"
[ -d "$locales/ja_JP.UTF-8" ] || localedef -i ja_JP -f UTF-8 "$locales/ja_JP.UTF-8" 2>/dev/null ||
    [ -d "$locales/ja_JP.UTF-8" ]

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LOCPATH=$locales
# The locale is Wine's alone: this shell has no such locale and would complain.
wine() { LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 command wine "$@"; }
rm -rf "$prefix"
LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 wineboot -i
reg() { wine reg add "$@" /f >/dev/null; }
reg 'HKCU\Software\Wine\Fonts\Replacements' /v 'ＭＳ Ｐゴシック' /d IPAPGothic
reg 'HKCU\Software\Wine\Fonts\Replacements' /v 'MS UI Gothic' /d IPAPGothic
reg 'HKCU\Software\Wine\Explorer' /v Desktop /d Default
reg 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768
wineserver -k || true
wineserver -w || true
touch "$stamp"
