# The parameter-block parser reads text that arrives with messages from other sites.
if(TARGET kv_utils)
  kv_fuzzer(fuzz_params SOURCES fuzz_params.cpp LIBS kv_utils)
endif()
