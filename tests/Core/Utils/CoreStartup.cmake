# The core's start-up and shutdown, and its rich-text converters.
if(TARGET kv_corestartup)
  include(${CMAKE_SOURCE_DIR}/tests/fixtures/ocx/ocx_fixture.cmake)
  # A program that only starts and stops the core: copied under the main application's name
  # into a suite layout, it shows when the PDF viewer control gets registered.
  add_executable(kv_corestartup_probe ${CMAKE_CURRENT_LIST_DIR}/CoreStartupProbe.cpp)
  target_link_libraries(kv_corestartup_probe PRIVATE kv_corestartup kv_errors)
  kv_warnings(kv_corestartup_probe)

  kv_test(kv_corestartup_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/CoreStartupTest.cpp
    LIBS kv_corestartup kv_cipher kv_utils kv_desktop_x11 kv_registry kv_system kv_richtext Qt6::Widgets
    ENV QT_QPA_PLATFORM=offscreen)
  target_compile_definitions(kv_corestartup_test PRIVATE
    KV_CORESTARTUP_PROBE="$<TARGET_FILE:kv_corestartup_probe>"
    KV_OCX_GOOD="$<TARGET_FILE:kv_ocx_good>")
  add_dependencies(kv_corestartup_test kv_corestartup_probe kv_ocx_good)
  kv_warnings(kv_corestartup_test)
endif()
