# Reading and writing hive files that are large for one key or one level.
if(TARGET kv_registry)
  add_executable(bench_registry ${CMAKE_CURRENT_LIST_DIR}/bench_registry.cpp)
  target_link_libraries(bench_registry PRIVATE kv_registry benchmark::benchmark)
  kv_warnings(bench_registry)
endif()
