# Schema builder (build and evolution) of the persistence layer on the Firebird connector.
# kv_persistence is declared by another piece of this folder, which may be included after this
# one, so the library is declared once the whole folder has been read.
set(KV_SCHEMA_DIR ${CMAKE_CURRENT_LIST_DIR})
function(kv_declare_schema)
  if(NOT TARGET kv_persistence OR NOT TARGET kv_firebird)
    message(STATUS "kv_schema not built: kv_persistence or kv_firebird is not part of this build")
    return()
  endif()
  add_library(kv_schema
    ${KV_SCHEMA_DIR}/Schema.cpp
    ${KV_SCHEMA_DIR}/SchemaEvolution.cpp
    ${KV_SCHEMA_DIR}/Schema.h
    ${KV_SCHEMA_DIR}/SchemaDetail.h)
  add_library(Kestrovia::schema ALIAS kv_schema)
  target_include_directories(kv_schema PUBLIC $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>)
  target_link_libraries(kv_schema PUBLIC kv_persistence kv_firebird)
  kv_warnings(kv_schema)
endfunction()
cmake_language(DEFER CALL kv_declare_schema)
