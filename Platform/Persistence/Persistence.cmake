# The object persistence layer: metadata, objects, connectors, brokers, object queries.
add_library(kv_persistence
  Metadata.cpp Object.cpp Connector.cpp Broker.cpp MemoryConnector.cpp Query.cpp Dates.cpp)
add_library(Kestrovia::persistence ALIAS kv_persistence)
target_include_directories(kv_persistence PUBLIC $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>)
target_link_libraries(kv_persistence PUBLIC kv_firebird kv_errors)
kv_warnings(kv_persistence)
