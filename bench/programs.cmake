# envcheck from process start to its window's first paint, beside two reference windows doing the
# same (this program, started with --plain-window or --text-window). All run on the offscreen platform.
if(TARGET envcheck)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  add_executable(bench_envcheck_paint ${CMAKE_CURRENT_LIST_DIR}/bench_envcheck_paint.cpp)
  target_link_libraries(bench_envcheck_paint PRIVATE Qt6::Widgets benchmark::benchmark)
  target_include_directories(bench_envcheck_paint PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(bench_envcheck_paint PRIVATE KV_ENVCHECK_PATH="$<TARGET_FILE:envcheck>")
  add_dependencies(bench_envcheck_paint envcheck)
  kv_warnings(bench_envcheck_paint)
endif()
