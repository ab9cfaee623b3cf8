# Window kit: the resampler that scales every skinned-button face on each resize.
if(TARGET kv_ui)
  add_executable(bench_resample ${CMAKE_CURRENT_LIST_DIR}/bench_resample.cpp)
  target_link_libraries(bench_resample PRIVATE kv_ui benchmark::benchmark)
  kv_warnings(bench_resample)
endif()
