# Run by CTest when it starts (see TestSuites.cmake): lists the test suites of
# one GoogleTest program and adds one test per suite. The list is made again
# only when the program, the suites' costs or this script are newer than it.

if(NOT EXISTS "${QM_SUITES_EXE}")
  # Not built: one test that fails and says so, as GoogleTest's own discovery does.
  add_test("${QM_SUITES_TARGET}_NOT_BUILT" "${QM_SUITES_TARGET}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${QM_SUITES_OUTPUT}" OR "${QM_SUITES_EXE}" IS_NEWER_THAN "${QM_SUITES_OUTPUT}"
   OR "${QM_SUITES_COSTS}" IS_NEWER_THAN "${QM_SUITES_OUTPUT}" OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${QM_SUITES_OUTPUT}")
  execute_process(
    COMMAND ${QM_SUITES_EMULATOR} "${QM_SUITES_EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${QM_SUITES_WORKDIR}"
    TIMEOUT 60
    OUTPUT_VARIABLE _listing
    ERROR_VARIABLE _errors
    RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "${QM_SUITES_EXE} --gtest_list_tests failed (${_result}):\n${_listing}\n${_errors}")
  endif()

  set(_costs)
  if(EXISTS "${QM_SUITES_COSTS}")
    file(STRINGS "${QM_SUITES_COSTS}" _costs REGEX "^[^#]")
  endif()

  set(_command "")
  foreach(_word IN LISTS QM_SUITES_EMULATOR ITEMS "${QM_SUITES_EXE}")
    string(APPEND _command " [==[${_word}]==]")
  endforeach()
  # The comments after a typed or parameterised name ("  # GetParam() = ...")
  # go first: a value shown there may hold the characters that divide a list.
  string(REGEX REPLACE "  #[^\n]*" "" _listing "${_listing}")
  string(REGEX REPLACE "[][;]" "" _listing "${_listing}")
  string(REPLACE "\n" ";" _lines "${_listing}")
  set(_script "")
  set(_suite "")
  set(_each OFF)
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^  ([A-Za-z0-9_/]+)$")
      # A test of the suite above: a test of its own where its suite is run
      # test by test.
      if(_each)
        set(_name "${_suite}.${CMAKE_MATCH_1}")
        string(APPEND _script
          "add_test([==[${_name}]==]${_command} [==[--gtest_filter=${_name}]==])\n"
          "set_tests_properties([==[${_name}]==] PROPERTIES WORKING_DIRECTORY [==[${QM_SUITES_WORKDIR}]==]"
          " ENVIRONMENT [==[${QM_SUITES_ENVIRONMENT}]==] COST ${_cost})\n")
      endif()
      continue()
    endif()
    # A suite's line: "Suite." or "Prefix/Suite."; its tests follow, indented.
    if(NOT _line MATCHES "^([A-Za-z0-9_/]+)\\.$")
      continue()
    endif()
    set(_suite "${CMAKE_MATCH_1}")
    set(_cost 0)
    set(_each OFF)
    foreach(_entry IN LISTS _costs)
      if(_entry MATCHES "^${_suite}[ \t]+([0-9.]+)([ \t]+each)?")
        set(_cost "${CMAKE_MATCH_1}")
        if(CMAKE_MATCH_2)
          set(_each ON)
        endif()
      endif()
    endforeach()
    if(NOT _each)
      string(APPEND _script
        "add_test([==[${_suite}]==]${_command} [==[--gtest_filter=${_suite}.*]==])\n"
        "set_tests_properties([==[${_suite}]==] PROPERTIES WORKING_DIRECTORY [==[${QM_SUITES_WORKDIR}]==]"
        " ENVIRONMENT [==[${QM_SUITES_ENVIRONMENT}]==] COST ${_cost})\n")
    endif()
  endforeach()
  if(_script STREQUAL "")
    message(FATAL_ERROR "${QM_SUITES_EXE} lists no test suite:\n${_listing}")
  endif()
  file(WRITE "${QM_SUITES_OUTPUT}" "${_script}")
endif()

include("${QM_SUITES_OUTPUT}")
