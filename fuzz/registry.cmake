# The .reg reader and writer: hive files come from other machines and from people's editors.
if(TARGET kv_registry)
  kv_fuzzer(fuzz_regfile SOURCES fuzz_regfile.cpp LIBS kv_registry)
endif()
