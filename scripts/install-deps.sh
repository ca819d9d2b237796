#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/debian-packages.txt that are not installed yet.
# Quick when all are present; needs root (or sudo) when one is missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
mapfile -t wanted < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$here/debian-packages.txt" | tr -d ' \t')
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
