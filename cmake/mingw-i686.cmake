# SPDX-License-Identifier: MIT
# Cross-compiles the 32-bit Windows program with MinGW-w64 (i686, the POSIX-threads compilers,
# so that the C++ library's threads and mutexes work) and runs its tests under Wine:
#
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
#   cmake --build build/windows
#   ctest --test-dir build/windows
#
# Debian: g++-mingw-w64-i686-posix for the compilers and windres, llvm (llvm-rc) for the
# resource script, and wine, wine32:i386 and wine64 to run the tests (scripts/install-deps.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(LUMIVANE_MINGW_TRIPLET i686-w64-mingw32)
find_program(LUMIVANE_MINGW_CXX ${LUMIVANE_MINGW_TRIPLET}-g++-posix)
find_program(LUMIVANE_MINGW_CC ${LUMIVANE_MINGW_TRIPLET}-gcc-posix)
find_program(LUMIVANE_MINGW_WINDRES ${LUMIVANE_MINGW_TRIPLET}-windres)
if(NOT LUMIVANE_MINGW_CXX OR NOT LUMIVANE_MINGW_CC OR NOT LUMIVANE_MINGW_WINDRES)
  message(FATAL_ERROR
    "The 32-bit Windows build needs ${LUMIVANE_MINGW_TRIPLET}-g++-posix, -gcc-posix and "
    "-windres (Debian package g++-mingw-w64-i686-posix); scripts/install-deps.sh installs it")
endif()
set(CMAKE_C_COMPILER ${LUMIVANE_MINGW_CC})
set(CMAKE_CXX_COMPILER ${LUMIVANE_MINGW_CXX})
set(CMAKE_RC_COMPILER ${LUMIVANE_MINGW_WINDRES})

# Only the cross compiler's own headers and libraries, never the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${LUMIVANE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine. The project wraps it (tests/windows/wine-run.sh) with a Wine
# prefix, a locale and settings of the build's own, so this plain Wine is only the fallback for
# a project that uses this file without that wrapper.
find_program(LUMIVANE_WINE wine)
if(LUMIVANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LUMIVANE_WINE})
endif()
