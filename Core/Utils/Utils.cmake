# System probes and helpers, the run log and the parameter-block parser.
find_package(Qt6 REQUIRED COMPONENTS Core)
add_library(kv_utils
  ${CMAKE_CURRENT_LIST_DIR}/SystemProbes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RunLog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ParamsManager.cpp)
add_library(Kestrovia::utils ALIAS kv_utils)
target_include_directories(kv_utils PUBLIC $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>)
target_link_libraries(kv_utils PUBLIC kv_errors kv_system PRIVATE kv_charset kv_registry kv_net Qt6::Core)
kv_warnings(kv_utils)
