# The practice viewer: one patient's chart opened in a 10,000-patient practice, from the click on
# the patient to the painted window, beside loading the same objects without a window.
if(TARGET kv_viewer_lib AND TARGET kv_sample_practice)
  find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
  add_executable(bench_viewer ${CMAKE_CURRENT_LIST_DIR}/bench_viewer.cpp)
  target_include_directories(bench_viewer PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(bench_viewer PRIVATE kv_viewer_lib kv_sample_practice kv_model kv_registry Qt6::Test
                        benchmark::benchmark)
  kv_warnings(bench_viewer)
endif()
