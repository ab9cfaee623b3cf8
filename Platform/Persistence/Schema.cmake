# Schema builder (build and evolution) of the persistence layer on the Firebird connector.
add_library(kv_schema
  ${CMAKE_CURRENT_LIST_DIR}/Schema.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SchemaEvolution.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Schema.h
  ${CMAKE_CURRENT_LIST_DIR}/SchemaDetail.h)
target_include_directories(kv_schema PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(kv_schema PUBLIC kv_persistence kv_firebird)
kv_warnings(kv_schema)
