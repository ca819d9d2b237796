# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The one build sequence of the scripts, sourced by the run, test and release commands, the
# screenshots and the package's build: install the Debian packages that are missing, configure a
# build folder with one of the presets of CMakePresets.json, and build it.
#
#   lumivane_build PRESET BUILD_DIR [TARGET...]
#       installs the missing packages that PRESET needs (lumivane_package_lists), configures
#       BUILD_DIR with PRESET and builds TARGETs (all by default)
#   lumivane_compile PRESET BUILD_DIR [TARGET...]
#       the same without installing packages: for a build that runs as another user than the
#       one who may install them
#   lumivane_install_packages [LIST...]
#       installs the Debian packages of those lists of scripts/debian-packages.txt (every list
#       without one) that are missing; a shell checks each set of lists once. Fails with
#       install-deps.sh's exit code, after saying why
#   lumivane_package_lists PRESET
#       prints the package lists that PRESET's build needs: for the release builds only what
#       they build with, and for every other one nothing, which stands for every list, since
#       they all build the tests
#   lumivane_configure PRESET BUILD_DIR
#       configures BUILD_DIR with PRESET; CMake's log goes to BUILD_DIR/configure.log and is
#       shown when the configuration fails
#   lumivane_deb BUILD_DIR
#       makes the Debian package of BUILD_DIR, a build with the preset "package", and prints
#       its path (BUILD_DIR/lumivane_VERSION_ARCH.deb); CPack's log goes to BUILD_DIR/cpack.log
#       and is shown when it fails. The files in the package carry the time SOURCE_DATE_EPOCH
#       when it is set (CPack reads it), and the time of packing otherwise
#
# A preset's own folder is build/PRESET (CMakePresets.json says what each one is); BUILD_DIR
# may be another, which the preset's settings then configure. A further configuration is one
# more preset there, and a line in lumivane_package_lists when its build needs fewer packages
# than the tests.

lumivane_lib_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

lumivane_install_packages() {
    local lists=" ${*:-all} "
    case "${lumivane_packages_checked:-}" in
        *"$lists"* | *" all "*) return 0 ;;
    esac
    "$lumivane_lib_root/scripts/install-deps.sh" "$@" || return
    lumivane_packages_checked="${lumivane_packages_checked:-}$lists"
}

lumivane_package_lists() {
    case "$1" in
        release) echo build linux run ;;
        package) echo build linux package ;;
        windows-release) echo build windows ;;
        *) echo ;;
    esac
}

# CMake configures a folder again by itself when a CMakeLists.txt changes; configuring it with
# the preset every time sets back whatever was changed in its cache by hand, and costs little
# once the folder has been configured.
lumivane_configure() {
    local preset=$1 build=$2
    mkdir -p "$build"
    local log="$build/configure.log"
    if ! cmake -S "$lumivane_lib_root" --preset "$preset" -B "$build" >"$log" 2>&1; then
        cat "$log" >&2
        echo "build: configuring $build with the preset $preset failed" >&2
        return 1
    fi
}

lumivane_build() {
    local preset=$1 build=$2
    shift 2
    # Checked before anything is installed, with no CMake yet to ask.
    if ! grep -qF "\"name\": \"$preset\"" "$lumivane_lib_root/CMakePresets.json"; then
        echo "build: no preset '$preset' in CMakePresets.json" >&2
        return 2
    fi
    local lists
    lists=$(lumivane_package_lists "$preset")
    # shellcheck disable=SC2086  # One word a list; none stands for every list.
    lumivane_install_packages $lists || return
    lumivane_compile "$preset" "$build" "$@"
}

lumivane_compile() {
    local preset=$1 build=$2
    shift 2
    lumivane_configure "$preset" "$build" || return
    local targets=()
    if [ $# -gt 0 ]; then
        targets=(--target "$@")
    fi
    cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" "${targets[@]}"
}

lumivane_deb() {
    local build=$1 log="$1/cpack.log" package
    rm -f "$build"/lumivane_*.deb
    if ! (cd "$build" && cpack -G DEB) >"$log" 2>&1; then
        cat "$log" >&2
        echo "build: packaging $build failed" >&2
        return 1
    fi
    package=$(ls "$build"/lumivane_*.deb)
    echo "$package"
}
