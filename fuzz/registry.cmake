# The .reg reader and writer, compiled into the target so libFuzzer sees their coverage.
kv_fuzzer(fuzz_regfile
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_regfile.cpp
          ${CMAKE_SOURCE_DIR}/Platform/Registry/RegFile.cpp
          ${CMAKE_SOURCE_DIR}/Platform/Registry/RegText.cpp
  LIBS kv_errors)
