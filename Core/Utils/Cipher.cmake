# The string cipher (kv_cipher): pass-phrase keys, AES code-book blocks with the final-block rule,
# and the cipher text's Base64.
find_package(OpenSSL REQUIRED)
add_library(kv_cipher
  ${CMAKE_CURRENT_LIST_DIR}/Cipher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CipherBase64.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CipherKey.cpp
)
add_library(Kestrovia::cipher ALIAS kv_cipher)
target_link_libraries(kv_cipher PUBLIC kv_errors PRIVATE OpenSSL::Crypto)
kv_warnings(kv_cipher)
