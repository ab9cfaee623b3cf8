# A practice at four sizes through the model: one patient's notes loaded, one patient disposed,
# a patient search, the check of references.
if(TARGET kv_sample_practice)
  add_executable(bench_practice ${CMAKE_CURRENT_LIST_DIR}/bench_practice.cpp)
  target_link_libraries(bench_practice PRIVATE kv_sample_practice kv_model kv_registry fbclient benchmark::benchmark)
  kv_warnings(bench_practice)
endif()
