# Tests of the object persistence layer, against embedded Firebird databases and memory.
kv_test(test_persistence
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CycleTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChangedStoreTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DirectEndTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DisposeListsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PartOwnerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LinkRollbackTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RollbackEditsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RowIdentityTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StoreRulesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MetadataTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ObjectStoreTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConnectorLifetimeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QueryTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextSizeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DatesTest.cpp
  LIBS kv_persistence kv_schema)
kv_warnings(test_persistence)

# Other programs on the same database: several writers and a writer killed mid-transaction.
add_executable(store_worker ${CMAKE_CURRENT_LIST_DIR}/StoreWorker.cpp)
target_link_libraries(store_worker PRIVATE kv_persistence kv_schema)
kv_warnings(store_worker)
kv_test(test_persistence_writers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WritersTest.cpp
  LIBS kv_persistence kv_firebird)
target_compile_definitions(test_persistence_writers PRIVATE KV_STORE_WORKER="$<TARGET_FILE:store_worker>")
add_dependencies(test_persistence_writers store_worker)
kv_warnings(test_persistence_writers)
