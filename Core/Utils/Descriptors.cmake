# Application descriptors of the suite's sibling programs. They look windows up through
# Platform/Desktop; a build without it (KV_COMPONENTS) leaves them out.
if(TARGET kv_desktop)
  add_library(kv_descriptors ${CMAKE_CURRENT_LIST_DIR}/Descriptors.cpp)
  add_library(Kestrovia::descriptors ALIAS kv_descriptors)
  target_include_directories(kv_descriptors PUBLIC $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>)
  target_link_libraries(kv_descriptors PUBLIC kv_errors kv_desktop PRIVATE kv_utils kv_system kv_registry kv_charset)
  kv_warnings(kv_descriptors)
else()
  message(STATUS "kv_descriptors left out: Platform/Desktop is not part of this build")
endif()
