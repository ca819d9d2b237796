#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages of the named lists in scripts/debian-packages.txt (run, package,
# test, windows; every list when none is named) that are not installed yet. Quick when all are
# present; needs root (or sudo) when one is missing.
#   scripts/install-deps.sh [LIST...]
# Exit codes: 0 when every package is there, 2 for a list that does not exist, and apt-get's
# when an installation fails.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
lists="$here/debian-packages.txt"
mapfile -t known < <(sed -n 's/^\[\([a-z]*\)\][[:space:]]*$/\1/p' "$lists")
selected=("$@")
[ ${#selected[@]} -gt 0 ] || selected=("${known[@]}")
for list in "${selected[@]}"; do
  if ! printf '%s\n' "${known[@]}" | grep -qxF -- "$list"; then
    echo "install-deps: no list '$list'; the lists are: ${known[*]}" >&2
    exit 2
  fi
done
# The packages of the selected lists: a list's lines up to the next list's name, without the
# comments and the empty lines.
mapfile -t wanted < <(awk -v selected=" ${selected[*]} " '
  /^\[[a-z]+\][[:space:]]*$/ { name = substr($1, 2, length($1) - 2); next }
  { sub(/#.*/, ""); gsub(/[[:space:]]/, "") }
  $0 != "" && index(selected, " " name " ") { print }' "$lists")
missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$pkg")
done
if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi
echo "Installing Debian packages: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
# --- Packages of another architecture (Wine's 32-bit half, wine32:i386, for the Windows tests):
# dpkg must know the architecture, and the package lists must then be read anew. ---
for pkg in "${missing[@]}"; do
  case "$pkg" in
    *:*)
      arch="${pkg##*:}"
      if [ "$arch" != "$(dpkg --print-architecture)" ] &&
         ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        echo "Adding the package architecture $arch"
        $sudo dpkg --add-architecture "$arch"
        $sudo apt-get update -q
      fi
      ;;
  esac
done
# --- end of the other architectures ---
# A fresh machine may have no package lists yet; an install that fails for want of them is
# retried once after an update.
if ! $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"; then
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
