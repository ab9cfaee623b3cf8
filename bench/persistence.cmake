# The persistence layer beside raw prepared statements on the same embedded database.
if(TARGET kv_persistence)
  add_executable(bench_persistence ${CMAKE_CURRENT_LIST_DIR}/bench_persistence.cpp)
  target_link_libraries(bench_persistence PRIVATE kv_persistence kv_schema benchmark::benchmark)
  kv_warnings(bench_persistence)
endif()
