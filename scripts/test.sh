#!/usr/bin/env bash
# Sets up, builds and tests everything: installs the Debian packages the build and the tests
# need, configures a build with AddressSanitizer and UndefinedBehaviorSanitizer, builds it and
# runs every test through CTest. Run it as root: the network tests build network namespaces.
#   scripts/test.sh            build in build/test and run all tests
#   BUILD_DIR=... scripts/test.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build/test}"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUMIVANE_WERROR=ON \
  -DLUMIVANE_SANITIZE=address,undefined
cmake --build "$build" -j "$(nproc)"
# Test networks of earlier runs that were killed outright would otherwise pile up.
if [ "$(id -u)" -eq 0 ]; then
  "$root/scripts/testnet.sh" clean || true
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
# --- The 32-bit Windows side, built with MinGW-w64 and tested under Wine ---
"$root/scripts/test-windows.sh"
# --- end of the Windows side ---
