#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a test program as the unprivileged user nobody, with no groups, no capabilities and no
# way to gain any: the way an ordinary user runs the program.
#   tests/network/as-user.sh [--helper] PROGRAM [ARG...]
# AS_USER_UID names another unprivileged user id to run as, for a measurement that must not
# share the user's process limit with other runs as nobody on the machine.
# The build folder may sit below folders that nobody cannot enter, so the program and the
# shared libraries beside it (the echo service among them) are copied into a temporary folder
# that the user nobody can read, and run from there.
# With --helper the echo helper is copied as well and given CAP_NET_RAW as a file capability,
# as the package's installation gives it, and the program may gain privileges through an exec:
# without that, no file capability would apply. The program itself still holds none.
set -euo pipefail
helper=0
if [ "${1:-}" = --helper ]; then
    helper=1
    shift
fi
program=$1
shift
if [ "$(id -u)" -ne 0 ]; then
    echo "as-user: SKIPPED: switching to nobody needs root" >&2
    exit 77
fi
command -v setpriv >/dev/null || { echo "as-user: SKIPPED: setpriv is not installed" >&2; exit 77; }
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
chmod 755 "$folder"
source_folder=$(dirname "$(readlink -f "$program")")
cp "$program" "$folder/"
cp "$source_folder"/lib*.so "$folder/" 2>/dev/null || true
chmod -R a+rX "$folder"
privs=(--no-new-privs)
if [ "$helper" = 1 ]; then
    cp "$source_folder/lumivane-icmp-helper" "$folder/"
    chmod 755 "$folder/lumivane-icmp-helper"
    setcap cap_net_raw+ep "$folder/lumivane-icmp-helper" 2>/dev/null ||
        { echo "as-user: SKIPPED: setcap is missing or this file system has no capabilities" >&2; exit 77; }
    privs=()
fi
cd "$folder"
# The copied program's run path still names the build folder: the copies beside it come first.
LD_LIBRARY_PATH="$folder${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    setpriv --reuid="${AS_USER_UID:-65534}" --regid="${AS_USER_UID:-65534}" --clear-groups \
    --inh-caps=-all "${privs[@]}" \
    "$folder/$(basename "$program")" "$@"
