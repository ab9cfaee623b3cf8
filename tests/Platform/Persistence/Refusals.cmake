# What a host meets when storage or another program says no: a refused commit, a row held by
# another program's open transaction, a query text longer than its column.
kv_test(test_persistence_refusals
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RefusalsTest.cpp
  LIBS kv_persistence kv_schema)
kv_warnings(test_persistence_refusals)
