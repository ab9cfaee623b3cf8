# The core's start-up and shutdown. It starts the window kit too,
# so it exists only in builds that include Core/UI (and Platform/RichText).
if(TARGET kv_richtext AND (NOT KV_COMPONENTS OR "Core/UI" IN_LIST KV_COMPONENTS))
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  add_library(kv_corestartup ${CMAKE_CURRENT_LIST_DIR}/CoreStartup.cpp)
  add_library(Kestrovia::corestartup ALIAS kv_corestartup)
  target_include_directories(kv_corestartup PUBLIC $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>)
  target_link_libraries(kv_corestartup
    PUBLIC kv_errors kv_ui Qt6::Widgets
    PRIVATE kv_utils kv_descriptors kv_desktop_x11 kv_cipher kv_system)
  kv_warnings(kv_corestartup)
endif()
