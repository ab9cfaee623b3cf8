# The string cipher on 10 MB against plain OpenSSL AES-256-ECB plus Base64 on the same buffer.
if(TARGET kv_cipher)
  find_package(OpenSSL REQUIRED)
  add_executable(bench_cipher ${CMAKE_CURRENT_LIST_DIR}/bench_cipher.cpp)
  target_link_libraries(bench_cipher PRIVATE kv_cipher OpenSSL::Crypto benchmark::benchmark)
  kv_warnings(bench_cipher)
endif()
