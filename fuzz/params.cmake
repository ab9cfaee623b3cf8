# The parameter-block parser reads text that arrives with messages from other sites. Its
# source is compiled into the fuzzer so the parser itself carries the coverage counters.
kv_fuzzer(fuzz_params SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_params.cpp ${CMAKE_SOURCE_DIR}/Core/Utils/ParamsManager.cpp)
target_include_directories(fuzz_params PRIVATE ${CMAKE_SOURCE_DIR})
