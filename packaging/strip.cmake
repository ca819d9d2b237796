# SPDX-License-Identifier: MIT
# Run by cpack once the package's files are staged and before the package is made of them:
# strips every ELF file the way Debian strips its own packages' files (dh_strip). Shared
# libraries keep only the symbols that other objects need, executables none; both lose the
# compilers' version notes (.comment and .note), which nothing reads. The build id stays, so
# that a debugger can still match a core dump to the build's own unstripped files.
find_program(strip strip REQUIRED)
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file IN LISTS staged)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  # An ELF file starts with 7f 'E' 'L' 'F'; its type (offset 16, little-endian here) tells a
  # shared object (3) from an executable (2). Position-independent executables are shared
  # objects as well, and what --strip-unneeded keeps of them is only what the loader needs.
  file(READ "${file}" header LIMIT 18 HEX)
  if(NOT header MATCHES "^7f454c46")
    continue()
  endif()
  string(SUBSTRING "${header}" 32 4 type)
  set(how --strip-all)
  if(type STREQUAL "0300")
    set(how --strip-unneeded)
  endif()
  execute_process(COMMAND "${strip}" ${how} --remove-section=.comment --remove-section=.note
                          "${file}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "lumivane: strip failed on ${file}")
  endif()
endforeach()
