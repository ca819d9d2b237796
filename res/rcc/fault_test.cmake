# SPDX-License-Identifier: MIT
# The build tool on the real resource script with one fault put in at a time: each run must
# fail, name the script and the line of the fault, and leave no output behind. The script as it
# is must compile. Run as a script:
#   cmake -DRCC=<tool> -DSCRIPT=<lumivane.rc> -DINCLUDE=<folder of version.h> -DWORK=<folder>
#         -P fault_test.cmake
# A build of only some targets may not have the tool.
if(NOT EXISTS "${RCC}")
  message("SKIPPED: ${RCC} is not built")
  return()
endif()
file(READ "${SCRIPT}" original)
get_filename_component(script_dir "${SCRIPT}" DIRECTORY)
file(MAKE_DIRECTORY "${WORK}")
set(broken "${WORK}/lumivane.rc")
set(output "${WORK}/resourcedata.cc")

# Runs the tool on `text`; sets `rc` and `err`.
function(compile text)
  file(WRITE "${broken}" "${text}")
  execute_process(COMMAND "${RCC}" -I "${INCLUDE}" -I "${script_dir}" "${broken}" "${output}"
                  RESULT_VARIABLE result ERROR_VARIABLE error)
  set(rc "${result}" PARENT_SCOPE)
  set(err "${error}" PARENT_SCOPE)
endfunction()

compile("${original}")
if(NOT rc EQUAL 0 OR NOT EXISTS "${output}")
  message(FATAL_ERROR "the script as it is does not compile: ${err}")
endif()

# Each case: the text to replace (its first occurrence), its replacement, the message.
set(cases
  "WS_SYSMENU|WS_SYSMNU|unknown name (at 'WS_SYSMNU')"
  "\"実行\"|\"実行|a string is not closed"
  "lumivane.ico|missing.ico|cannot read the file missing.ico"
  "IDC_START,|IDC_START|',' expected"
  "VIRTKEY, NOINVERT|NOINVERT|a key-table entry must be VIRTKEY")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 find)
  list(GET parts 1 replace)
  list(GET parts 2 expected)
  string(FIND "${original}" "${find}" at)
  if(at LESS 0)
    message(FATAL_ERROR "'${find}' is not in the script")
  endif()
  string(SUBSTRING "${original}" 0 ${at} before)
  string(REGEX MATCHALL "\n" breaks "${before}")
  list(LENGTH breaks line)
  math(EXPR line "${line} + 1")
  string(LENGTH "${find}" length)
  math(EXPR after_at "${at} + ${length}")
  string(SUBSTRING "${original}" ${after_at} -1 after)
  compile("${before}${replace}${after}")
  set(want "${broken}:${line}: ${expected}")
  string(FIND "${err}" "${want}" found)
  if(rc EQUAL 0 OR found LESS 0 OR EXISTS "${output}")
    message(FATAL_ERROR "'${find}' -> '${replace}': exit ${rc}, message '${err}', "
                        "expected a failure with '${want}' and no output")
  endif()
  message(STATUS "${want}")
endforeach()
