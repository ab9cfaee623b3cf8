# Rich text: writing documents whose fonts and colours come from stored text.
if(TARGET kv_richtext)
  add_executable(bench_richtext ${CMAKE_CURRENT_LIST_DIR}/bench_richtext.cpp)
  target_link_libraries(bench_richtext PRIVATE kv_richtext benchmark::benchmark)
  kv_warnings(bench_richtext)
endif()

# The read-only view laying out stored text of any shape.
if(TARGET kv_richtext_qt)
  add_executable(bench_richtext_view ${CMAKE_CURRENT_LIST_DIR}/bench_richtext_view.cpp)
  target_link_libraries(bench_richtext_view PRIVATE kv_richtext_qt benchmark::benchmark)
  kv_warnings(bench_richtext_view)
endif()
