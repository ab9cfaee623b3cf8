# Many desks on one server: 1, 2, 4 and 8 client programs opening charts and adding notes on a
# 10,000-patient practice, run by hand under scripts/fbserver.sh.
if(TARGET kv_viewer_lib AND TARGET kv_sample_practice)
  add_executable(bench_desks ${CMAKE_CURRENT_LIST_DIR}/bench_desks.cpp)
  target_include_directories(bench_desks PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(bench_desks PRIVATE kv_viewer_lib kv_sample_practice kv_model kv_registry)
  kv_warnings(bench_desks)
endif()
