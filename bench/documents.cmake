# A 10 MB enciphered document stored and read back, beside the cipher and raw blob work it needs.
if(TARGET kv_model)
  add_executable(bench_documents ${CMAKE_CURRENT_LIST_DIR}/bench_documents.cpp)
  target_link_libraries(bench_documents PRIVATE kv_model kv_cipher kv_utils kv_registry benchmark::benchmark)
  kv_warnings(bench_documents)
endif()
