# SPDX-License-Identifier: MIT
# The one way to declare a test. Whatever a kind of test needs (the scripted echo service
# beside it, a test network of its own, a namespace that keeps its lookups on the machine, Wine
# on the Windows side, the thread sanitizer's stage) is decided here, so that a new test is one
# call of lumivane_add_test in the CMakeLists.txt beside its code. Included by the top level
# when the build has tests.
#
#   lumivane_add_test(NAME name
#       [PROGRAM target] [SOURCES file...] [LINK library...] [OWN_MAIN | QT]
#       [SCRIPTED | FOLDER folder]
#       [COMMAND command arg...] [ARGS arg...]
#       [ISOLATED] [NETWORK [variant...] [AS_USER | HELPER]] [EMULATOR command...]
#       [THREADED] [LABELS label...] [ENVIRONMENT NAME=value...] [TIMEOUT seconds]
#       [PROPERTIES property value...])
#
# What the test runs: the test program PROGRAM (by default NAME), or a script or tool, COMMAND,
# with ARGS after either. The first call that names a program builds it, from SOURCES (by
# default PROGRAM.cc) with LINK, as a GoogleTest program with GoogleTest's main; OWN_MAIN, one
# with a main of its own; QT, a Qt Test program, which runs on Qt's offscreen platform. A later
# call runs the program that the first one built, and takes no option that builds it. How it is
# built:
#   SCRIPTED   it links the scripted echo service (tests/fakes) and is built into that
#              service's folder, where the engine's loader, which looks beside the running
#              executable, finds the scripted service instead of the real one
#   FOLDER     it is built into this folder instead of <build>/bin
#
# A GoogleTest program named NAME that runs as it is (no ARGS, NETWORK or EMULATOR) is one
# CTest test per case, named "Suite.Case" and listed from the built program; on Windows, and
# for anything else, the call adds one test, NAME.
#
# Where and how it runs:
#   ISOLATED   in a network namespace of its own that has only a loopback device that is down
#              (scripts/isolated-net.sh), the listing of its cases too: for tests that look up
#              names that must not resolve, whose queries then never leave the machine
#   NETWORK    inside the client namespace of a test network of its own (scripts/testnet.sh
#              run) of these variants, beside the real echo service, which its program then
#              depends on; it gets the label network, and is skipped (exit code 77) where the
#              machine cannot build the network. AS_USER runs it as the user nobody, HELPER as
#              well with the echo helper beside it holding its file capability
#              (tests/network/as-user.sh)
#   EMULATOR   the Windows build's command that runs it under Wine, in place of
#              tests/windows/wine-run.sh, with which a network test's program runs in a copy of
#              the prefix of its own (--private), started inside the network
#   THREADED   the code it tests runs on several threads: it gets the label threaded, and its
#              program is part of lumivane_threaded_tests, which the thread sanitizer's stage
#              builds before it runs `ctest -L threaded` (scripts/test.sh); nothing on
#              Windows, where there is no thread sanitizer
#
# LABELS and ENVIRONMENT are the test's own, beside those the call gives it (every Windows test
# the label windows). TIMEOUT is 300 s by default for a test under Wine, 120 s for a network
# test on Linux, and CTest's own otherwise. PROPERTIES are further test properties, as for
# set_tests_properties, applied last.

# Every THREADED test's program, so that the thread sanitizer's stage builds exactly those
# (and what they depend on) and names none of them itself.
add_custom_target(lumivane_threaded_tests)

# The Windows build brings its own GoogleTest (cmake/Windows.cmake).
if(NOT WIN32)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

function(lumivane_add_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg
    "OWN_MAIN;QT;SCRIPTED;ISOLATED;AS_USER;HELPER;THREADED"
    "NAME;PROGRAM;FOLDER;TIMEOUT"
    "SOURCES;LINK;COMMAND;ARGS;NETWORK;EMULATOR;LABELS;ENVIRONMENT;PROPERTIES")
  if(NOT arg_NAME OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "lumivane_add_test: a NAME, and no unknown words: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set(network OFF)
  if(DEFINED arg_NETWORK OR "NETWORK" IN_LIST arg_KEYWORDS_MISSING_VALUES)
    set(network ON)
  endif()
  # MinGW has no thread sanitizer, so the Windows build has no use for the label.
  set(threaded OFF)
  if(arg_THREADED AND NOT WIN32)
    set(threaded ON)
  endif()
  set(builds OFF)
  if(arg_SOURCES OR arg_LINK OR arg_OWN_MAIN OR arg_QT OR arg_SCRIPTED OR arg_FOLDER)
    set(builds ON)
  endif()

  set(program "")
  if(arg_COMMAND)
    if(arg_PROGRAM OR builds)
      message(FATAL_ERROR "lumivane_add_test(${arg_NAME}): COMMAND runs no program of its own")
    endif()
  else()
    set(program ${arg_NAME})
    if(arg_PROGRAM)
      set(program ${arg_PROGRAM})
    endif()
    if(NOT TARGET ${program})
      set(sources ${program}.cc)
      if(arg_SOURCES)
        set(sources ${arg_SOURCES})
      endif()
      add_executable(${program} ${sources})
      target_link_libraries(${program} PRIVATE ${arg_LINK})
      if(WIN32)
        # Tests make addresses with the sockets library's own calls (inet_addr, htonl); the
        # program itself binds that library at run time from the system folder.
        target_link_libraries(${program} PRIVATE wsock32)
      endif()
      if(arg_QT)
        set_target_properties(${program} PROPERTIES AUTOMOC ON)
        target_link_libraries(${program} PRIVATE Qt6::Test)
      elseif(arg_OWN_MAIN)
        target_link_libraries(${program} PRIVATE GTest::gtest)
      else()
        target_link_libraries(${program} PRIVATE GTest::gtest_main)
      endif()
      set_property(TARGET ${program} PROPERTY LUMIVANE_QT_TEST ${arg_QT})
      if(arg_SCRIPTED)
        target_link_libraries(${program} PRIVATE lumivane_scripted_icmp)
        set_target_properties(${program} PROPERTIES
          RUNTIME_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:lumivane_scripted_icmp>)
      elseif(arg_FOLDER)
        set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${arg_FOLDER})
      endif()
    elseif(builds)
      message(FATAL_ERROR "lumivane_add_test(${arg_NAME}): ${program} is built by an earlier "
                          "call already; only that call takes the options that build it")
    endif()
    if(network AND TARGET lumivane_icmp)
      add_dependencies(${program} lumivane_icmp)
    endif()
    if(threaded)
      add_dependencies(lumivane_threaded_tests ${program})
    endif()
  endif()
  if(arg_THREADED AND NOT program)
    message(FATAL_ERROR "lumivane_add_test(${arg_NAME}): THREADED needs a test program, which "
                        "the thread sanitizer's stage builds")
  endif()

  set(qt OFF)
  if(program)
    get_target_property(qt ${program} LUMIVANE_QT_TEST)
  endif()
  set(wine OFF)
  if(WIN32 AND (program OR arg_EMULATOR))
    set(wine ON)
  endif()

  set(labels ${arg_LABELS})
  set(environment "")
  set(timeout ${arg_TIMEOUT})
  if(network)
    list(APPEND labels network)
    if(NOT timeout)
      set(timeout 120)
    endif()
  endif()
  if(WIN32)
    list(APPEND labels windows)
  endif()
  if(wine AND NOT arg_TIMEOUT)
    set(timeout 300)
  endif()
  if(threaded)
    list(APPEND labels threaded)
  endif()
  if(qt)
    list(APPEND environment QT_QPA_PLATFORM=offscreen)
  endif()
  list(APPEND environment ${arg_ENVIRONMENT})

  # On Windows a test program runs once under Wine with all its cases, and is not asked for
  # them: listing them would need the Wine prefix before any test has run, and every Wine start
  # takes a good part of a second.
  if(program AND NOT WIN32 AND NOT qt AND program STREQUAL arg_NAME AND NOT network
     AND NOT arg_ARGS AND NOT arg_EMULATOR)
    if(arg_ISOLATED)
      set_property(TARGET ${program} PROPERTY CROSSCOMPILING_EMULATOR
                   ${PROJECT_SOURCE_DIR}/scripts/isolated-net.sh)
    endif()
    # CMake 3.25's listing script writes each case's properties out as separate words, so a
    # property that is a list would lose all but its first value.
    set(properties "")
    foreach(property IN ITEMS LABELS ENVIRONMENT)
      string(TOLOWER ${property} variable)
      list(LENGTH ${variable} count)
      if(count GREATER 1)
        message(FATAL_ERROR "lumivane_add_test(${arg_NAME}): the cases of a GoogleTest program "
                            "take one of ${property} at most: ${${variable}}")
      elseif(count EQUAL 1)
        list(APPEND properties ${property} ${${variable}})
      endif()
    endforeach()
    if(timeout)
      list(APPEND properties TIMEOUT ${timeout})
    endif()
    gtest_discover_tests(${program} PROPERTIES ${properties} ${arg_PROPERTIES})
    return()
  endif()

  set(command "")
  if(network)
    list(APPEND command ${PROJECT_SOURCE_DIR}/scripts/testnet.sh run)
    foreach(variant IN LISTS arg_NETWORK)
      list(APPEND command --variant ${variant})
    endforeach()
    list(APPEND command --)
  endif()
  if(arg_ISOLATED)
    list(APPEND command ${PROJECT_SOURCE_DIR}/scripts/isolated-net.sh)
  endif()
  if(arg_AS_USER)
    list(APPEND command ${PROJECT_SOURCE_DIR}/tests/network/as-user.sh)
  elseif(arg_HELPER)
    list(APPEND command ${PROJECT_SOURCE_DIR}/tests/network/as-user.sh --helper)
  endif()
  if(arg_EMULATOR)
    list(APPEND command ${arg_EMULATOR})
  elseif(wine)
    list(APPEND command ${CMAKE_CROSSCOMPILING_EMULATOR})
    if(network)
      list(APPEND command --private)
    endif()
  endif()
  if(program)
    list(APPEND command $<TARGET_FILE:${program}>)
  else()
    list(APPEND command ${arg_COMMAND})
  endif()
  add_test(NAME ${arg_NAME} COMMAND ${command} ${arg_ARGS})
  if(labels)
    set_property(TEST ${arg_NAME} PROPERTY LABELS ${labels})
  endif()
  if(environment)
    set_property(TEST ${arg_NAME} PROPERTY ENVIRONMENT ${environment})
  endif()
  if(timeout)
    set_property(TEST ${arg_NAME} PROPERTY TIMEOUT ${timeout})
  endif()
  if(network)
    set_property(TEST ${arg_NAME} PROPERTY SKIP_RETURN_CODE 77)
  endif()
  if(arg_PROPERTIES)
    set_tests_properties(${arg_NAME} PROPERTIES ${arg_PROPERTIES})
  endif()
endfunction()
