# The persistence layer beside raw prepared statements (and the bare Firebird C API) on one database.
if(TARGET kv_persistence)
  add_executable(bench_persistence ${CMAKE_CURRENT_LIST_DIR}/bench_persistence.cpp)
  target_link_libraries(bench_persistence PRIVATE kv_persistence kv_schema fbclient benchmark::benchmark)
  kv_warnings(bench_persistence)
endif()
