#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when a tracked file that can carry a comment does not name its licence: its first line,
# or its second after a #! or <?xml?> line, must hold "SPDX-License-Identifier: MIT" in the
# file's own comment form. The files that are exempt have no comment form, or are the licence
# and the texts about it themselves: LICENSE, CHANGELOG, Markdown, the package's copyright
# template (a machine-readable file whose own fields name the licence), JSON (CMake's presets),
# which has no comments, pictures and the fuzzer's seed messages, which are binary.
set -euo pipefail
cd "$(dirname "$0")/.."
readonly tag='SPDX-License-Identifier: MIT'
missing=()
checked=0
while IFS= read -r -d '' file; do
    [ -f "$file" ] || continue
    case "$file" in
        LICENSE | CHANGELOG | *.md | *.json | *.png | *.ico | */copyright.in | */helperprotocol-seeds/*)
            continue
            ;;
    esac
    checked=$((checked + 1))
    first="$(head -n 1 -- "$file")"
    case "$first" in
        '#!'* | '<?xml'*) head_lines=2 ;;
        *) head_lines=1 ;;
    esac
    if ! head -n "$head_lines" -- "$file" | tail -n 1 | grep -qF "$tag"; then
        missing+=("$file")
    fi
done < <(git ls-files -z 2>/dev/null || true)
if [ "${#missing[@]}" -ne 0 ]; then
    echo "licence: these files do not start with \"$tag\" in their comment form:" >&2
    printf '  %s\n' "${missing[@]}" >&2
    exit 1
fi
echo "licence: OK ($checked files)"
