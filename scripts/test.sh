#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up, builds and tests everything: installs the Debian packages the builds and the tests
# need, then runs each stage below, every one even when an earlier one fails, and says at the
# end which passed. Run it as root: the network tests build network namespaces.
#   scripts/test.sh              every stage
#   scripts/test.sh STAGE...     only these stages, in the order given
#   BUILD_DIR=... scripts/test.sh
#                                the Linux stage's build folder (default build/test)
# Stages:
#   linux    the build with AddressSanitizer and UndefinedBehaviorSanitizer and warnings as
#            errors (the preset "test" of CMakePresets.json), and every CTest test
#   tsan     the code that runs on several threads built again with ThreadSanitizer
#            (TSAN_BUILD_DIR, default build/tsan), and only the tests of that code
#   optimised
#            the Release build with the tests, warnings as errors, built in build/optimised
#            and not run: the optimiser brings out warnings that the first stage's build hides
#   windows  the 32-bit Windows side cross-built with MinGW-w64 (WINDOWS_BUILD_DIR, default
#            build/windows, preset "windows"), and its tests under Wine
#
# A stage is a function stage_NAME in a block of its own below, registered by adding NAME to
# `stages` there. It runs in a subshell of its own with `set -e` (so `exit` and a failing
# command end only that stage), from the project root, after the packages are installed;
# lumivane_build builds it a folder with a preset, and `ctest --preset` runs the preset's tests
# (CMakePresets.json sets their time-out and the sanitizers' options).
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL set how many jobs build and test at once
# (default: one for each processor).
# Exit codes: 0 when every stage passed, 1 when one failed, 2 for an unknown stage, 3 when the
# Debian packages could not be installed (scripts/install-deps.sh says why: the package system
# stayed locked by another program, or apt-get failed).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/lib/build.sh
source "$root/scripts/lib/build.sh"
stages=()

# ---- Stage linux ---------------------------------------------------------------------------
stage_linux() {
    local build="${BUILD_DIR:-$root/build/test}"
    lumivane_build test "$build"
    # Test networks of earlier runs that were killed outright would otherwise pile up.
    if [ "$(id -u)" -eq 0 ]; then
        "$root/scripts/testnet.sh" clean || true
    fi
    ctest --preset test --test-dir "$build" -j "$jobs"
}
stages+=(linux)
# ---- End of stage linux --------------------------------------------------------------------

# ---- Stage tsan ----------------------------------------------------------------------------
# The code that runs on several threads (the engine, the hop table's reporter, the shared run,
# the echo service and the platform's threads), built a second time with ThreadSanitizer in a
# folder of its own, and only the tests declared THREADED (cmake/LumivaneTests.cmake): the build
# makes the programs of exactly those, and CTest runs the tests labelled so. The Qt window's
# tests run in the linux stage only (app/qt/CMakeLists.txt says why). Warnings are the linux
# stage's business.
stage_tsan() {
    local build="${TSAN_BUILD_DIR:-$root/build/tsan}"
    lumivane_build tsan "$build" lumivane_threaded_tests
    ctest --preset tsan --test-dir "$build" -j "$jobs"
}
stages+=(tsan)
# ---- End of stage tsan ---------------------------------------------------------------------

# ---- Stage optimised ----------------------------------------------------------------------
# The Release build with every test, warnings as errors, built and not run: the optimiser's
# inlining brings out warnings (array bounds, overlapping copies) that the sanitized build of
# the linux stage never shows, and the tests' code must build without a warning there too.
stage_optimised() {
    lumivane_build optimised "$root/build/optimised"
}
stages+=(optimised)
# ---- End of stage optimised ---------------------------------------------------------------

# ---- Stage windows -------------------------------------------------------------------------
# The engine, the hop table, the run, the platform's Windows files and the resources as 32-bit
# Windows programs, and their tests under Wine (tests/windows/wine-run.sh) in a Wine prefix of
# the build folder's own, made afresh for every run; as root, the engine also traces the test
# network with Wine's own ICMP.DLL. No Wine process of that prefix outlives the stage.
stage_windows() {
    local build="${WINDOWS_BUILD_DIR:-$root/build/windows}"
    local wine_run=("$root/tests/windows/wine-run.sh" --home "$build/wine")
    local started built prepared status=0
    started=$(date +%s)
    lumivane_build windows "$build"
    built=$(date +%s)
    # The stage's subshell runs this when it ends, however it ends; expanded now, since the
    # function's locals are gone by then.
    # shellcheck disable=SC2064
    trap "$(printf '%q ' "${wine_run[@]}") --end" EXIT
    rm -rf "$build/wine/prefix"
    "${wine_run[@]}" --prepare
    prepared=$(date +%s)
    ctest --preset windows --test-dir "$build" -j "$jobs" || status=$?
    echo "test: windows: build $((built - started)) s, Wine prefix $((prepared - built)) s," \
        "tests $(($(date +%s) - prepared)) s" >&2
    return "$status"
}
stages+=(windows)
# ---- End of stage windows ------------------------------------------------------------------

selected=("$@")
if [ ${#selected[@]} -eq 0 ]; then
    selected=("${stages[@]}")
fi
for stage in "${selected[@]}"; do
    if ! declare -F "stage_$stage" >/dev/null; then
        echo "test: no stage '$stage'; the stages are: ${stages[*]}" >&2
        exit 2
    fi
done

cd "$root"
jobs=${CTEST_PARALLEL_LEVEL:-$(nproc)}
if ! lumivane_install_packages; then
    echo "test: set-up failed: the Debian packages that the tests need could not be installed (the reason is above)" >&2
    exit 3
fi
passed=()
failed=()
for stage in "${selected[@]}"; do
    echo "test: stage $stage" >&2
    # Not the condition of an `if` or `||`, where bash would ignore `set -e` inside the stage.
    set +e
    (
        set -e
        "stage_$stage"
    )
    rc=$?
    set -e
    if [ "$rc" -eq 0 ]; then
        passed+=("$stage")
    else
        failed+=("$stage")
        echo "test: stage $stage FAILED (exit code $rc)" >&2
    fi
done
echo "test: passed: ${passed[*]:-none}; failed: ${failed[*]:-none}" >&2
[ ${#failed[@]} -eq 0 ]
