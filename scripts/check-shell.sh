#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when shellcheck finds anything in a tracked shell script: the tracked files whose names
# end in .sh, and the others that start with a shell's #! line (.ci/run, the package's
# post-install step). It runs from the project root, where the scripts' `source=` directives
# name the files they source.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts=()
while IFS= read -r -d '' file; do
    [ -f "$file" ] || continue
    case "$file" in
        *.sh) scripts+=("$file") ;;
        *)
            if head -n 1 -- "$file" | grep -qE '^#! ?(/usr)?/bin/(env +)?(ba|da)?sh( |$)'; then
                scripts+=("$file")
            fi
            ;;
    esac
done < <(git ls-files -z 2>/dev/null || true)
if [ "${#scripts[@]}" -eq 0 ]; then
    echo "no shell scripts to check"
    exit 0
fi
shellcheck --external-sources "${scripts[@]}"
echo "shellcheck: OK (${#scripts[@]} scripts)"
