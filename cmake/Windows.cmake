# SPDX-License-Identifier: MIT
# The settings of the 32-bit Windows build (cmake/mingw-i686.cmake), included by the top level
# before any target exists.

if(NOT MINGW OR NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
  message(FATAL_ERROR
    "The Windows build is the 32-bit MinGW-w64 one: configure it with "
    "-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake")
endif()
if(LUMIVANE_SANITIZE)
  message(FATAL_ERROR "LUMIVANE_SANITIZE is for the Linux build; MinGW has no sanitizers")
endif()
if(LUMIVANE_BUILD_BENCH)
  message(FATAL_ERROR "LUMIVANE_BUILD_BENCH needs Google Benchmark, which the Windows build lacks")
endif()

# Windows XP SP3 and later, the oldest 32-bit Windows still met: the system's own "ICMP.DLL",
# Windows Sockets 1.1 and the user interface of Windows 2000 are all the program asks for, and
# nothing newer may creep in through the headers. The executables' headers name the same
# version, 5.1, as the oldest system and subsystem they run on (Windows reads the subsystem
# version); the program file's test holds every function the program imports to what XP's DLLs
# export (tests/windows/xp-exports.txt).
add_compile_definitions(_WIN32_WINNT=0x0501 WINVER=0x0501 WIN32_LEAN_AND_MEAN)
add_link_options(-Wl,--major-os-version,5 -Wl,--minor-os-version,1
                 -Wl,--major-subsystem-version,5 -Wl,--minor-subsystem-version,1)

# The same sources and tool chain give the same executables, byte for byte, wherever the tree
# and the build folder are: no link time stamp in the PE header (the loader reads none), and the
# source and build folders' paths left out of whatever the compiler records (__FILE__, debug
# information).
add_link_options(-Wl,--no-insert-timestamp)
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
                    -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)

# The C and C++ run-times and the threads library go into every executable and DLL, so that a
# Windows machine needs nothing but its own system DLLs to run them. The threads library calls
# one function that XP lacks; platform/tickcount-win32.cc stands in for its import, and is
# linked as an object into every executable and DLL, before the run-time's library.
add_link_options(-static)
set(linked_type $<TARGET_PROPERTY:TYPE>)
link_libraries("$<$<OR:$<STREQUAL:${linked_type},EXECUTABLE>,$<STREQUAL:${linked_type},SHARED_LIBRARY>,$<STREQUAL:${linked_type},MODULE_LIBRARY>>:lumivane_tickcount>")
unset(linked_type)

# GoogleTest from its sources (Debian's googletest package), built with the cross compiler
# before the project's warning and code page options apply to the project's own files.
if(BUILD_TESTING)
  set(LUMIVANE_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
      "GoogleTest's sources, built with the cross compiler for the Windows tests")
  if(NOT EXISTS ${LUMIVANE_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR
      "The Windows tests need GoogleTest's sources in ${LUMIVANE_GOOGLETEST_SOURCE} (Debian "
      "package googletest), or -DBUILD_TESTING=OFF")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  add_subdirectory(${LUMIVANE_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

  # Every test program runs under Wine, through a wrapper that gives it the build's own Wine
  # prefix and the Japanese locale, once with all its cases (cmake/LumivaneTests.cmake).
  find_program(LUMIVANE_WINE wine)
  find_program(LUMIVANE_WINESERVER wineserver)
  find_program(LUMIVANE_WINEBOOT wineboot)
  if(NOT LUMIVANE_WINE OR NOT LUMIVANE_WINESERVER OR NOT LUMIVANE_WINEBOOT)
    message(FATAL_ERROR
      "The Windows tests run under Wine: install wine, wine32:i386 and wine64 (after "
      "`dpkg --add-architecture i386`; scripts/install-deps.sh does both), or -DBUILD_TESTING=OFF")
  endif()
  set(LUMIVANE_WINE_HOME ${CMAKE_BINARY_DIR}/wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${PROJECT_SOURCE_DIR}/tests/windows/wine-run.sh --home ${LUMIVANE_WINE_HOME})
endif()

# Narrow text is in the system's ANSI code page, which for this program is the Japanese one:
# the sources are UTF-8, and their string literals are stored as code page 932 bytes. The C++20
# <chrono> header holds a literal "µs" that code page 932 lacks; transliterating what the code
# page cannot hold lets that header compile. The program's own Japanese texts are all in the
# code page, and a test reads them back as such (tests/windows/codepage932_test.cc).
add_compile_options(-finput-charset=UTF-8 -fexec-charset=CP932//TRANSLIT)

# The resource script compiles with llvm-rc, which keeps every field as the script writes it
# (windres drops an icon control's size, a static text's implied WS_GROUP and a class name's
# case), and windres then only wraps llvm-rc's output in an object file for the linker. The
# script is UTF-8, which llvm-rc learns from /C 65001 (it ignores the code page pragma).
# llvm-rc reads any argument that starts with a slash as an option, so an absolute path such as
# /check/... would be taken for /C; "--" ends the options before the script's path.
find_program(LUMIVANE_LLVM_RC NAMES llvm-rc llvm-rc-14)
if(NOT LUMIVANE_LLVM_RC)
  message(FATAL_ERROR
    "The Windows build compiles its resources with llvm-rc (Debian package llvm, which the "
    "clang package brings along); scripts/install-deps.sh installs it")
endif()

#   lumivane_add_resources(target script.rc [INCLUDE_DIRECTORIES dir...] [DEFINITIONS NAME=V...]
#                          [DEPENDS file...])
# Makes `target`, a library whose users link the compiled script into themselves. The script's
# own folder and the system headers' folders are searched for its includes.
function(lumivane_add_resources target script)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "INCLUDE_DIRECTORIES;DEFINITIONS;DEPENDS")
  cmake_path(ABSOLUTE_PATH script OUTPUT_VARIABLE source)
  cmake_path(GET source PARENT_PATH source_dir)
  set(res ${CMAKE_CURRENT_BINARY_DIR}/${target}.res)
  set(object ${CMAKE_CURRENT_BINARY_DIR}/${target}.res.o)
  set(options /C 65001 /I ${source_dir})
  foreach(dir IN LISTS arg_INCLUDE_DIRECTORIES CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
    list(APPEND options /I ${dir})
  endforeach()
  foreach(definition IN LISTS arg_DEFINITIONS)
    list(APPEND options /D ${definition})
  endforeach()
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${LUMIVANE_LLVM_RC} ${options} /FO ${res} -- ${source}
    COMMAND ${CMAKE_RC_COMPILER} -i ${res} -o ${object}
    DEPENDS ${source} ${arg_DEPENDS}
    COMMENT "Compiling the resources ${script}"
    VERBATIM)
  add_custom_target(${target}_compile DEPENDS ${object})
  add_library(${target} INTERFACE)
  # An object, not an archive: the linker would leave out an archive member that no code
  # refers to, and no code refers to resources.
  target_link_libraries(${target} INTERFACE ${object})
  add_dependencies(${target} ${target}_compile)
endfunction()
