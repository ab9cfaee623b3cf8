# The cipher's tests check every row of the reference vectors made with the original library.
find_package(OpenSSL REQUIRED)
kv_test(CipherTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/CipherTest.cpp LIBS kv_cipher)
target_compile_definitions(CipherTest PRIVATE
  KV_CIPHER_VECTORS="${CMAKE_SOURCE_DIR}/tests/data/cipher/vectors.tsv")
kv_warnings(CipherTest)
