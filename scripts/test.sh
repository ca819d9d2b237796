#!/usr/bin/env bash
# Sets up, builds and tests everything: installs the Debian packages the build and the tests
# need, configures a build with AddressSanitizer and UndefinedBehaviorSanitizer, builds it and
# runs every test through CTest; then builds the code that runs on several threads a second time
# with ThreadSanitizer and runs its tests. Run it as root: the network tests build network
# namespaces.
#   scripts/test.sh            build in build/test (and build/tsan) and run all tests
#   BUILD_DIR=... TSAN_BUILD_DIR=... scripts/test.sh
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

# --- Stage: ThreadSanitizer ------------------------------------------------------------------
# The toolkit-free code that runs on several threads (the engine, the hop table's reporter, the
# shared run and the echo service), built a second time with ThreadSanitizer in a folder of its
# own, and only the tests of those parts: the Qt window's tests run in the build above only
# (app/qt/CMakeLists.txt says why). Warnings are the build above's business.
tsan_build="${TSAN_BUILD_DIR:-$root/build/tsan}"
cmake -S "$root" -B "$tsan_build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUMIVANE_SANITIZE=thread \
  -DLUMIVANE_BUILD_APP=OFF \
  -DLUMIVANE_BUILD_BENCH=OFF
tsan_targets=(
  icmptracer_test icmpbinding_nosockets_test icmpbinding_incomplete_test
  icmpbinding_loading_test                                  # the engine
  lumivane_table_test hopreporter_trace_test                # the hop table and its reporter
  hoprun_test run_network_test                              # the shared run
  lumivane_icmp lumivane_icmp_packet_test lumivane_icmp_helper_test
  icmpecho_network_test helper_network_test tracer_network_test  # the echo service
)
cmake --build "$tsan_build" -j "$(nproc)" --target "${tsan_targets[@]}"
# Only what was built: CTest lists the tests of an executable that was not built as *_NOT_BUILT.
# The echo suite through the helper is left out: one of its cases starts a helper process for each
# of thousands of requests, which takes 47 s under ThreadSanitizer, while the other echo suites run
# the same cases in process and the helper suites run the helper's client.
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
ctest --test-dir "$tsan_build" --output-on-failure -j "$(nproc)" --timeout 600 \
  -E '_NOT_BUILT$|^format$|^fuzz_|^package_|^network_echo_helper_user$'
