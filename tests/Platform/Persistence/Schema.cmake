if(TARGET kv_schema)
  kv_test(test_schema SOURCES ${CMAKE_CURRENT_LIST_DIR}/SchemaTest.cpp LIBS kv_schema)
  kv_warnings(test_schema)
endif()
