# keymover's one-rewrite move beside reading and rewriting the same hive once.
if(TARGET kv_keymover)
  add_executable(bench_keymover ${CMAKE_CURRENT_LIST_DIR}/bench_keymover.cpp)
  target_link_libraries(bench_keymover PRIVATE kv_keymover kv_registry benchmark::benchmark)
  kv_warnings(bench_keymover)
endif()
