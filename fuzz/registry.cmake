# The .reg reader and writer, and the hive read through the registry: hive files come from other
# machines and from people's editors.
if(TARGET kv_registry)
  kv_fuzzer(fuzz_regfile SOURCES fuzz_regfile.cpp LIBS kv_registry)
  kv_fuzzer(fuzz_hive SOURCES fuzz_hive.cpp LIBS kv_registry)
endif()
