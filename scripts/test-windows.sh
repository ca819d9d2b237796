#!/usr/bin/env bash
# The Windows stage of the test command: cross-builds the 32-bit Windows side with MinGW-w64
# (cmake/mingw-i686.cmake) and runs its tests under Wine, in a Wine prefix of the build's own
# that every run makes afresh, and ends every Wine process the tests started. Needs the packages
# of scripts/debian-packages.txt (scripts/install-deps.sh); as root, the tests on the test
# network run as well.
#   scripts/test-windows.sh                 build in build/windows and run its tests
#   WINDOWS_BUILD_DIR=... scripts/test-windows.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${WINDOWS_BUILD_DIR:-$root/build/windows}"
wine_run=("$root/tests/windows/wine-run.sh" --home "$build/wine")

started=$(date +%s)
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUMIVANE_WERROR=ON
cmake --build "$build" -j "$(nproc)"
built=$(date +%s)

# Whatever happens to the tests, no Wine process of this prefix outlives the stage.
trap '"${wine_run[@]}" --end' EXIT
rm -rf "$build/wine/prefix"
"${wine_run[@]}" --prepare
prepared=$(date +%s)

status=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600 || status=$?
tested=$(date +%s)
echo "Windows stage: build $((built - started)) s, Wine prefix $((prepared - built)) s," \
     "tests $((tested - prepared)) s"
exit "$status"
