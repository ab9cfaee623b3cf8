# Deciphering outside text: Base64 of any shape, any block count, any final byte count.
if(TARGET kv_cipher)
  kv_fuzzer(fuzz_decrypt SOURCES fuzz_decrypt.cpp LIBS kv_cipher)
endif()
