# Signing a user in: the right password, a wrong one, and a login nobody has.
if(TARGET kv_model)
  add_executable(bench_signin ${CMAKE_CURRENT_LIST_DIR}/bench_signin.cpp)
  target_link_libraries(bench_signin PRIVATE kv_model kv_registry benchmark::benchmark)
  kv_warnings(bench_signin)
endif()
