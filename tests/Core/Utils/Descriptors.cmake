# Application descriptors: registry and file rules against temporary hives, and window
# look-ups against a private Xvfb with the stand-in sibling program.
if(TARGET kv_descriptors)
  kv_test(DescriptorsTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DescriptorsTest.cpp
    LIBS kv_descriptors kv_registry kv_system)
  kv_warnings(DescriptorsTest)
endif()

if(TARGET kv_descriptors AND TARGET kv_sibling_fixture)
  kv_test(DescriptorsX11Test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DescriptorsX11Test.cpp
    LIBS kv_descriptors kv_desktop_x11 kv_registry kv_system kv_xvfb_fixture kv_sibling_fixture
    LABELS x11)
  kv_warnings(DescriptorsX11Test)
endif()
