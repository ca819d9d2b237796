#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when a tracked C++ source is not formatted as .clang-format says.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.h' '*.cc' '*.cpp' 2>/dev/null || true)
if [ "${#files[@]}" -eq 0 ]; then
  echo "no sources to check"
  exit 0
fi
clang-format --dry-run --Werror "${files[@]}"
echo "format: OK (${#files[@]} files)"
