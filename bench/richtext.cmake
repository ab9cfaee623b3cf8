# Rich text: writing documents whose fonts and colours come from stored text.
if(TARGET kv_richtext)
  add_executable(bench_richtext ${CMAKE_CURRENT_LIST_DIR}/bench_richtext.cpp)
  target_link_libraries(bench_richtext PRIVATE kv_richtext benchmark::benchmark)
  kv_warnings(bench_richtext)
endif()
