# Tests of the object persistence layer, against embedded Firebird databases and memory.
kv_test(test_persistence
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MetadataTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ObjectStoreTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QueryTest.cpp
  LIBS kv_persistence kv_schema)
kv_warnings(test_persistence)
