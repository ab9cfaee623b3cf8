# Application descriptors of the suite's sibling programs.
add_library(kv_descriptors ${CMAKE_CURRENT_LIST_DIR}/Descriptors.cpp)
target_include_directories(kv_descriptors PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(kv_descriptors PUBLIC kv_errors kv_desktop PRIVATE kv_utils kv_system kv_registry)
kv_warnings(kv_descriptors)
