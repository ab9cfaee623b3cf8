# Run at build time by kv_gtest_suites (Kestrovia.cmake): lists the test suites of one GoogleTest
# program and writes a CTest file with one test per suite.
#   -D PROGRAM=... -D WORKING_DIRECTORY=... -D SUFFIX=... -D OUTPUT=...
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIRECTORY}"
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${listing}${errors}")
endif()

# A suite's line starts at the margin and ends with a full stop, perhaps followed by a comment
# ("  # TypeParam = ..."); its tests follow, indented.
string(REGEX MATCHALL "\n[^ \n]+\\.( |\n)" lines "\n${listing}\n")
set(content "set(kv_suites \"\")\n")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^\n([^ \n]+)\\.[ \n]$" "\\1" suite "${line}")
  set(name "${suite}${SUFFIX}")
  string(APPEND content
    "add_test([==[${name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]\n"
    "  FAIL_REGULAR_EXPRESSION [==[Running 0 tests]==])\n"
    "list(APPEND kv_suites [==[${name}]==])\n")
endforeach()
if(NOT lines)
  message(FATAL_ERROR "${PROGRAM} lists no test suite:\n${listing}")
endif()
file(WRITE "${OUTPUT}" "${content}")
