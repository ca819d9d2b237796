#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The built Windows program's file as the oldest Windows it claims loads it: every function it
# imports is one that Windows XP SP3's DLLs export (the list LIST, tests/windows/xp-exports.txt),
# and its header names version 5.1, Windows XP, as the oldest system and subsystem it runs on,
# and no link time stamp; and it imports by name only the DLLs that the system always takes from
# its own folder, and the C run-time.
# Wine exports every function whatever a program claims, so no run under Wine would show an
# import that XP lacks; the import table itself does.
#
#   program_imports_test.sh OBJDUMP PROGRAM.exe LIST
#
# OBJDUMP is the cross tool chain's objdump (i686-w64-mingw32-objdump). Exits with 0 when the
# program passes, 1 with a line on standard error for each fault, 2 for a usage error.
set -euo pipefail

if [ $# -ne 3 ]; then
    echo "usage: program_imports_test.sh OBJDUMP PROGRAM.exe LIST" >&2
    exit 2
fi
objdump=$1
program=$2
list=$3

headers=$("$objdump" -p "$program")
faults=0
fail() {
    echo "FAIL: $*" >&2
    faults=$((faults + 1))
}

# "DLL function", both as the import table names them; DLL names compare in upper case, as
# Windows' loader compares them.
mapfile -t imports < <(awk '
    /^\tDLL Name:/ { dll = toupper($3); next }
    dll != "" && /^\t[0-9a-f]+\t +[0-9]+ +[A-Za-z_]/ { print dll, $3 }
    /^$/ { dll = "" }' <<<"$headers")
[ "${#imports[@]}" -gt 0 ] || fail "$program: no imports found"

declare -A allowed=()
while read -r dll function basis; do
    case "$basis" in
        api | api-xp-sp1 | comctl32 | winsock11 | msvcrt) ;;
        *) fail "$list: $dll $function has no known basis ('$basis')" ;;
    esac
    allowed["${dll^^} $function"]=1
done < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$list")

for import in "${imports[@]}"; do
    [ -n "${allowed[$import]:-}" ] || fail "$program imports $import, which is not in $list"
done

# The DLLs the program may import by name. The loader looks for an imported DLL in the
# program's own folder first, unless the system keeps it among its known DLLs, which it always
# takes from the system folder: KERNEL32 and USER32 are known DLLs on every Windows NT. Every
# other library of the system is bound at run time from the system folder
# (platform::LoadServiceLibrary): ICMP.DLL, WSOCK32.DLL, COMCTL32.DLL and GDI32.DLL. The C run-time
# msvcrt.dll is imported as well, as the tool chain's start-up code needs it before any code of
# the program runs.
declare -A by_name=([KERNEL32.DLL]=1 [USER32.DLL]=1 [MSVCRT.DLL]=1)
declare -A dlls=()
for import in "${imports[@]}"; do
    dlls["${import%% *}"]=1
done
for dll in "${!dlls[@]}"; do
    [ -n "${by_name[$dll]:-}" ] ||
        fail "$program imports $dll by name, which the loader may take from the program's folder"
done

# The system and subsystem versions that Windows XP checks (5.1).
for field in MajorOSystemVersion:5 MinorOSystemVersion:1 MajorSubsystemVersion:5 \
    MinorSubsystemVersion:1; do
    value=$(awk -v name="${field%%:*}" '$1 == name { print $2 }' <<<"$headers")
    [ "$value" = "${field#*:}" ] || fail "$program: ${field%%:*} is '$value', not ${field#*:}"
done

# No link time stamp, so that the same sources give the same file.
stamp=$(awk -F'\t+' '$1 == "Time/Date" { print $2 }' <<<"$headers")
[ "$stamp" = "Thu Jan  1 00:00:00 1970" ] || fail "$program: a link time stamp ($stamp)"

[ "$faults" -eq 0 ] || exit 1
mapfile -t names < <(printf '%s\n' "${!dlls[@]}" | sort)
echo "$program: ${#imports[@]} imports from ${names[*]}, all of them in Windows XP SP3;" \
    "system version 5.1; no time stamp"
