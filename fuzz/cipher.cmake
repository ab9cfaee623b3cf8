# Deciphering outside text: Base64 of any shape, any block count, any final byte count.
# The cipher's sources are compiled into the target so that the fuzzer instruments them.
if(TARGET kv_cipher)
  find_package(OpenSSL REQUIRED)
  get_target_property(kv_cipher_sources kv_cipher SOURCES)
  kv_fuzzer(fuzz_decrypt SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_decrypt.cpp ${kv_cipher_sources}
            LIBS kv_errors OpenSSL::Crypto)
endif()
