# Installation of the programs, tools, core libraries and their headers, the CMake package
# (find_package(Kestrovia CONFIG), targets Kestrovia::<name>), the pkg-config file and the
# Debian packages made by CPack. Included by the top-level CMakeLists.txt after every folder.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The core libraries a host program links, most dependent first (the order a static link line
# needs); those left out of this build (KV_COMPONENTS) are skipped.
set(kv_core_libraries
  kv_model kv_corestartup kv_descriptors kv_utils kv_schema kv_persistence kv_firebird
  kv_ui kv_richtext_qt kv_richtext kv_desktop_qt kv_desktop kv_cipher kv_net kv_system
  kv_registry kv_charset kv_errors)
kv_existing_targets(kv_installed_libraries ${kv_core_libraries})
kv_existing_targets(kv_installed_programs envcheck hotbutton waitnote keymover practiceviewer dbbuilder demodata)

# Exported as Kestrovia::<name without kv_>, the names the in-tree aliases carry.
foreach(library IN LISTS kv_installed_libraries)
  string(REGEX REPLACE "^kv_" "" short ${library})
  set_target_properties(${library} PROPERTIES EXPORT_NAME ${short})
endforeach()

install(TARGETS ${kv_installed_programs}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
install(TARGETS ${kv_installed_libraries} EXPORT KestroviaTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/Kestrovia)

# A stripped install (cmake --install --strip, and the Debian packages) keeps the archives'
# symbols but not their debugging information, as Debian's own -dev packages do.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    file(GLOB kv_archives \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/libkv_*.a\")
    foreach(archive IN LISTS kv_archives)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug \"\${archive}\")
    endforeach()
  endif()" COMPONENT development)

# Public headers keep the tree's layout, so "Core/Model/..." includes work unchanged.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/Platform ${PROJECT_SOURCE_DIR}/Core
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/Kestrovia COMPONENT development
  FILES_MATCHING PATTERN "*.h"
  PATTERN "tools" EXCLUDE)
install(FILES ${KV_GENERATED_INCLUDE_DIR}/Core/Version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/Kestrovia/Core COMPONENT development)

set(kv_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Kestrovia)
install(EXPORT KestroviaTargets NAMESPACE Kestrovia:: DESTINATION ${kv_cmake_dir} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KestroviaConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/KestroviaConfig.cmake INSTALL_DESTINATION ${kv_cmake_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KestroviaConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/KestroviaConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/KestroviaConfigVersion.cmake
  ${CMAKE_CURRENT_LIST_DIR}/FindFirebird.cmake
  DESTINATION ${kv_cmake_dir} COMPONENT development)

# pkg-config: the prefix is found from the file's own place, so any install prefix works.
set(KV_PC_LIBS "")
foreach(library IN LISTS kv_installed_libraries)
  get_target_property(type ${library} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    string(APPEND KV_PC_LIBS " -l${library}")
  endif()
endforeach()
string(STRIP "${KV_PC_LIBS}" KV_PC_LIBS)
set(KV_PC_DL "")
if(CMAKE_DL_LIBS)
  set(KV_PC_DL "-l${CMAKE_DL_LIBS}")
endif()
file(RELATIVE_PATH KV_PC_PREFIX_FROM_PCDIR /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" KV_PC_PREFIX_FROM_PCDIR "${KV_PC_PREFIX_FROM_PCDIR}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/kestrovia.pc.in ${CMAKE_CURRENT_BINARY_DIR}/kestrovia.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kestrovia.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# Debian packages: "kestrovia" (programs and tools) and "kestrovia-dev" (libraries, headers,
# CMake and pkg-config files). cpack -G DEB in the build folder makes both.
set(CPACK_PACKAGE_NAME kestrovia)
set(CPACK_PACKAGE_VENDOR "Tarvolen")
set(CPACK_PACKAGE_CONTACT "Kestrovia maintainers <kestrovia@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Kestrovia helper programs and core library")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME kestrovia)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)
# The embedded engine (a plug-in, not a linked library) opens the practice's database file.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "firebird3.0-server-core, libfbclient2")
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION
  "Kestrovia programs and tools\n envcheck, hotbutton, waitnote, keymover, the practice viewer practiceviewer, and the database tools dbbuilder and demodata.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME kestrovia-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
  "qt6-base-dev, libssl-dev, firebird-dev, libxcb1-dev, pkg-config, libfbclient2, firebird3.0-server-core")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "Kestrovia core libraries: development files\n Static libraries, headers, the CMake package (find_package(Kestrovia CONFIG)) and\n the pkg-config file of the platform layers, persistence and persistent model.")
include(CPack)
