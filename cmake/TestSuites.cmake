# CTest runs a GoogleTest program once per test suite (all the tests of one
# fixture or TEST() family, "Suite.*"), not once per test: a test program
# starts a QApplication over a large binary, and in the sanitizer build that
# start (relocations, registering the instrumented globals) costs more than
# most tests. The suites are listed when CTest starts, from the program as
# built ("--gtest_list_tests"), so a new test needs no CMake change.
#
#   qm_add_test_suites(<target> [EMULATOR <command>...] [ENVIRONMENT <var=value>...])
#
# EMULATOR runs the program inside another command (as the listing does).
# A suite that takes long in the sanitizer build is named in
# tests/suite-costs.txt with its seconds: CTest starts the costly ones first.
# One test is run on its own with the program itself:
#   build/tests/test_sync --gtest_filter='Suite.Test'

set(QM_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TestSuitesList.cmake)

function(qm_add_test_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "EMULATOR;ENVIRONMENT")
  set(_include ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  set(_list ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  file(GENERATE OUTPUT ${_include} CONTENT
"set(QM_SUITES_EXE [==[$<TARGET_FILE:${target}>]==])
set(QM_SUITES_EMULATOR [==[${arg_EMULATOR}]==])
set(QM_SUITES_ENVIRONMENT [==[${arg_ENVIRONMENT}]==])
set(QM_SUITES_COSTS [==[${PROJECT_SOURCE_DIR}/tests/suite-costs.txt]==])
set(QM_SUITES_OUTPUT [==[${_list}]==])
set(QM_SUITES_WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(QM_SUITES_TARGET [==[${target}]==])
include([==[${QM_TEST_SUITES_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_include})
endfunction()
