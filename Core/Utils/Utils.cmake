# System probes and helpers, the run log, the parameter-block parser and the rich-text
# converters: what the model uses of the core, without any window system or Qt.
add_library(kv_utils
  ${CMAKE_CURRENT_LIST_DIR}/SystemProbes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RunLog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ParamsManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RichTextConverters.cpp)
add_library(Kestrovia::utils ALIAS kv_utils)
target_include_directories(kv_utils PUBLIC $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>)
target_link_libraries(kv_utils PUBLIC kv_errors kv_system PRIVATE kv_charset kv_registry kv_net kv_richtext)
kv_warnings(kv_utils)
