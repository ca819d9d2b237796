# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The one build sequence of the scripts, sourced by the run command, the test command, the
# screenshots and the package's build: install the Debian packages that are missing, configure a
# build folder in one of the named configurations below, and build it.
#
#   lumivane_build CONFIGURATION BUILD_DIR [TARGET...]
#       installs the missing packages that CONFIGURATION needs (lumivane_package_lists),
#       configures BUILD_DIR and builds TARGETs (all by default)
#   lumivane_compile CONFIGURATION BUILD_DIR [TARGET...]
#       the same without installing packages: for a build that runs as another user than the
#       one who may install them
#   lumivane_install_packages [LIST...]
#       installs the Debian packages of those lists of scripts/debian-packages.txt (every list
#       without one) that are missing; a shell checks each set of lists once
#   lumivane_package_lists CONFIGURATION
#       prints the package lists that CONFIGURATION needs: for the release build only what the
#       run command needs, and for every other one nothing, which stands for every list, since
#       they all build the tests
#   lumivane_configure CONFIGURATION BUILD_DIR
#       configures BUILD_DIR in CONFIGURATION, unless it was configured so already; CMake's log
#       goes to BUILD_DIR/configure.log and is shown when the configuration fails
#   lumivane_settings CONFIGURATION
#       prints CONFIGURATION's CMake arguments, one a line; fails for an unknown name
#
# Configurations. Every one starts from the same settings (every option of the project spelled
# out, so that a folder configured otherwise before is set back) and changes only what it must:
#   test     AddressSanitizer and UndefinedBehaviorSanitizer, warnings as errors, with debug
#            information so that the sanitizers' reports name files and lines: the test
#            command's build, which the screenshots use as well
#   release  the installation's prefix /usr, without tests and benchmarks, as the README's
#            installation configures it: the run command's build
#   package  the release configuration with warnings as errors, since a test builds it
#   tsan     ThreadSanitizer, without the Qt application (whose stock Qt library the sanitizer
#            cannot see into) and the benchmarks: the test command's tsan stage
#   optimised
#            a Release build with the tests and benchmarks, warnings as errors: the optimiser
#            brings out warnings that the sanitized test build never shows
#   windows  the 32-bit Windows cross build (cmake/mingw-i686.cmake) with warnings as errors,
#            without the benchmarks: the test command's windows stage
#   windows-release
#            the Windows cross build as it ships: Release, stripped by the linker, without
#            tests (and so without Wine), warnings as errors: the release command's build
# A further configuration is one more case in lumivane_settings.

lumivane_lib_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

lumivane_settings() {
    local common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON
        -DLUMIVANE_BUILD_APP=ON -DLUMIVANE_BUILD_BENCH=ON -DLUMIVANE_WERROR=OFF
        -DLUMIVANE_SANITIZE=)
    local release=(-DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF -DLUMIVANE_BUILD_BENCH=OFF)
    local own
    case "$1" in
        test)
            own=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIVANE_WERROR=ON
                "-DLUMIVANE_SANITIZE=address,undefined")
            ;;
        release) own=("${release[@]}") ;;
        package) own=("${release[@]}" -DLUMIVANE_WERROR=ON) ;;
        tsan)
            own=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIVANE_SANITIZE=thread
                -DLUMIVANE_BUILD_APP=OFF -DLUMIVANE_BUILD_BENCH=OFF)
            ;;
        optimised) own=(-DLUMIVANE_WERROR=ON) ;;
        windows)
            own=(-DCMAKE_TOOLCHAIN_FILE="$lumivane_lib_root/cmake/mingw-i686.cmake"
                -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIVANE_WERROR=ON -DLUMIVANE_BUILD_BENCH=OFF)
            ;;
        windows-release)
            own=(-DCMAKE_TOOLCHAIN_FILE="$lumivane_lib_root/cmake/mingw-i686.cmake"
                -DBUILD_TESTING=OFF -DLUMIVANE_WERROR=ON -DLUMIVANE_BUILD_BENCH=OFF
                -DCMAKE_EXE_LINKER_FLAGS=-s)
            ;;
        *)
            echo "build: no configuration '$1'" >&2
            return 2
            ;;
    esac
    # CMake takes the last of two settings of one variable.
    printf '%s\n' "${common[@]}" "${own[@]}"
}

lumivane_install_packages() {
    local lists=" ${*:-all} "
    case "${lumivane_packages_checked:-}" in
        *"$lists"* | *" all "*) return 0 ;;
    esac
    "$lumivane_lib_root/scripts/install-deps.sh" "$@"
    lumivane_packages_checked="${lumivane_packages_checked:-}$lists"
}

lumivane_package_lists() {
    case "$1" in
        release) echo run ;;
        *) echo ;;
    esac
}

# The settings of the last successful configuration stay in the build folder beside CMake's
# cache: a folder whose settings are unchanged is not configured again, which keeps the run
# command quick, and CMake itself configures again when a CMakeLists.txt changes.
lumivane_configure() {
    local configuration=$1 build=$2 settings
    settings=$(lumivane_settings "$configuration") || return
    local stamp="$build/lumivane-settings"
    if [ -f "$build/build.ninja" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$settings" ]; then
        return 0
    fi
    local arguments
    mapfile -t arguments <<<"$settings"
    mkdir -p "$build"
    rm -f "$stamp"
    echo "build: configuring $build ($configuration)" >&2
    local log="$build/configure.log"
    if ! cmake -S "$lumivane_lib_root" -B "$build" "${arguments[@]}" >"$log" 2>&1; then
        cat "$log" >&2
        echo "build: configuring $build failed" >&2
        return 1
    fi
    echo "$settings" >"$stamp"
}

lumivane_build() {
    local configuration=$1 build=$2
    shift 2
    lumivane_settings "$configuration" >/dev/null || return
    local lists
    lists=$(lumivane_package_lists "$configuration")
    # shellcheck disable=SC2086  # One word a list; none stands for every list.
    lumivane_install_packages $lists
    lumivane_compile "$configuration" "$build" "$@"
}

lumivane_compile() {
    local configuration=$1 build=$2
    shift 2
    lumivane_configure "$configuration" "$build" || return
    local targets=()
    if [ $# -gt 0 ]; then
        targets=(--target "$@")
    fi
    cmake --build "$build" -j "$(nproc)" "${targets[@]}"
}
