# Tests of the system probes, the run log and the parameter-block parser.
include(${CMAKE_SOURCE_DIR}/tests/fixtures/ocx/ocx_fixture.cmake)
kv_test(kv_utils_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SystemProbesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RunLogTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ParamsManagerTest.cpp
  LIBS kv_utils kv_system kv_registry)
target_compile_definitions(kv_utils_test PRIVATE
  KV_OCX_GOOD="$<TARGET_FILE:kv_ocx_good>"
  KV_OCX_BAD="$<TARGET_FILE:kv_ocx_bad>"
  KV_OCX_PLAIN="$<TARGET_FILE:kv_ocx_plain>")
add_dependencies(kv_utils_test kv_ocx_good kv_ocx_bad kv_ocx_plain)
kv_warnings(kv_utils_test)
