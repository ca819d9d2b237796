#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package passes lintian at its strictest (every tag down to the informational and
# pedantic ones): nothing is reported but what the package's own overrides
# (packaging/lintian-overrides) excuse, each with its reason, and every override is still
# needed.
#   tests/package/lintian_test.sh PACKAGE
set -euo pipefail
package=$(readlink -f "$1")
[ -f "$package" ] || { echo "SKIPPED: no package at $1 (its build was skipped)" >&2; exit 77; }
command -v lintian >/dev/null ||
    { echo "lintian_test: SKIPPED: lintian is not installed (Debian package lintian)" >&2; exit 77; }
report=$(mktemp)
trap 'rm -f "$report"' EXIT
echo "lintian $(lintian --version | awk '{print $2}') on $package"
status=0
# Root gets a warning of its own from lintian, which is not about the package.
lintian -I --pedantic --show-overrides "$package" >"$report" 2>&1 ||
    status=$?
grep -v '^running with root privileges is not recommended!$' "$report" || true
# Overridden tags are shown with O: and their reasons with N:; any other tag, an override
# that no longer matches among them, fails.
if grep -v '^[ON]: ' "$report" | grep -q '^[A-Z]: '; then
    echo "FAIL: lintian reports the tags above" >&2
    exit 1
fi
[ "$status" -eq 0 ] || { echo "FAIL: lintian exited with $status" >&2; exit 1; }
echo "PASS: lintian -I --pedantic reports nothing but the package's own overrides"
