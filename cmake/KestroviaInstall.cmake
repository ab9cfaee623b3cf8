# Installation of the programs, tools, core libraries and their headers, the CMake package
# (find_package(Kestrovia CONFIG), targets Kestrovia::<name>), the pkg-config file and the
# Debian packages made by CPack. Included by the top-level CMakeLists.txt after every folder.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The core libraries a host program links, most dependent first (the order a static link line
# needs); those left out of this build (KV_COMPONENTS) are skipped.
set(kv_core_libraries
  kv_model kv_corestartup kv_descriptors kv_utils kv_schema kv_persistence kv_firebird
  kv_ui kv_richtext_qt kv_richtext kv_desktop_qt kv_desktop_x11 kv_desktop kv_cipher kv_net kv_system
  kv_registry kv_charset kv_errors)
kv_existing_targets(kv_installed_libraries ${kv_core_libraries})
kv_existing_targets(kv_installed_programs envcheck hotbutton waitnote keymover practiceviewer dbbuilder)

# Exported as Kestrovia::<name without kv_>, the names the in-tree aliases carry. Installed as
# libkestrovia-<name>: shared libraries carry the major version in their SONAME
# (libkestrovia-model.so.1) and all sit in one build folder, where programs and the Debian
# packaging find them.
foreach(library IN LISTS kv_installed_libraries)
  string(REGEX REPLACE "^kv_" "" short ${library})
  get_target_property(type ${library} TYPE)
  set_target_properties(${library} PROPERTIES EXPORT_NAME ${short})
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    # Installed side by side, each finds the others it needs in its own folder, whatever the prefix.
    set_target_properties(${library} PROPERTIES OUTPUT_NAME kestrovia-${short}
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib INSTALL_RPATH "$ORIGIN")
  endif()
endforeach()

# Installed programs find the libraries of their own prefix.
kv_existing_targets(kv_linked_programs ${kv_installed_programs} demodata)
set_target_properties(${kv_linked_programs} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")

install(TARGETS ${kv_installed_programs}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
if(TARGET demodata)
  install(TARGETS demodata RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT demo)
endif()
install(TARGETS ${kv_installed_libraries} EXPORT KestroviaTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libraries NAMELINK_COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/Kestrovia)

# A stripped install (cmake --install --strip, and the Debian packages) keeps the archives'
# symbols but not their debugging information, as Debian's own -dev packages do.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    file(GLOB kv_archives \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/libkestrovia-*.a\")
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

# pkg-config: the prefix is found from the file's own place, so any install prefix works. A static
# build's host links the libraries' own dependencies too.
set(KV_PC_LIBS "")
foreach(library IN LISTS kv_installed_libraries)
  get_target_property(type ${library} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    string(REGEX REPLACE "^kv_" "" short ${library})
    string(APPEND KV_PC_LIBS " -lkestrovia-${short}")
  endif()
endforeach()
string(STRIP "${KV_PC_LIBS}" KV_PC_LIBS)
set(KV_PC_DEPENDENCY_LIBS "-lfbclient")
if(CMAKE_DL_LIBS)
  string(APPEND KV_PC_DEPENDENCY_LIBS " -l${CMAKE_DL_LIBS}")
endif()
if(BUILD_SHARED_LIBS)
  set(KV_PC_PRIVATE ".private")
  set(KV_PC_PRIVATE_LIBS "Libs.private: ${KV_PC_DEPENDENCY_LIBS}")
else()
  set(KV_PC_PRIVATE "")
  string(APPEND KV_PC_LIBS " ${KV_PC_DEPENDENCY_LIBS}")
  set(KV_PC_PRIVATE_LIBS "")
endif()
file(RELATIVE_PATH KV_PC_PREFIX_FROM_PCDIR /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" KV_PC_PREFIX_FROM_PCDIR "${KV_PC_PREFIX_FROM_PCDIR}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/kestrovia.pc.in ${CMAKE_CURRENT_BINARY_DIR}/kestrovia.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kestrovia.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# For host developers, where Debian keeps a package's documentation: the getting-started page with
# the example it describes and the reference (Doxygen HTML from the installed headers, made by
# scripts/docs.sh with the build; not in sanitizer or fuzzing builds, which install nothing).
set(kv_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/kestrovia-dev)
install(FILES ${PROJECT_SOURCE_DIR}/docs/GettingStarted.md DESTINATION ${kv_doc_dir} COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/examples/host/CMakeLists.txt ${PROJECT_SOURCE_DIR}/examples/host/main.cpp
  DESTINATION ${kv_doc_dir}/examples/host COMPONENT development)
find_program(KV_DOXYGEN doxygen)
if(KV_DOXYGEN AND NOT KV_SANITIZE AND NOT KV_BUILD_FUZZ)
  file(GLOB_RECURSE kv_documented_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/Platform/*.h ${PROJECT_SOURCE_DIR}/Core/*.h)
  set(kv_reference_index ${CMAKE_BINARY_DIR}/docs/html/index.html)
  add_custom_command(OUTPUT ${kv_reference_index}
    COMMAND ${CMAKE_COMMAND} -E env KV_BUILD_DIR=${CMAKE_BINARY_DIR} bash scripts/docs.sh
    DEPENDS ${kv_documented_headers} ${PROJECT_SOURCE_DIR}/docs/Doxyfile ${PROJECT_SOURCE_DIR}/docs/comment-filter.sh
            ${PROJECT_SOURCE_DIR}/docs/GettingStarted.md ${PROJECT_SOURCE_DIR}/README.md
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Building the reference documentation"
    VERBATIM)
  add_custom_target(kv_reference_docs ALL DEPENDS ${kv_reference_index})
  install(DIRECTORY ${CMAKE_BINARY_DIR}/docs/html/ DESTINATION ${kv_doc_dir}/reference COMPONENT development)
endif()

# Debian packages, split the usual way: "libkestrovia1" (the shared libraries), "kestrovia-dev"
# (headers, CMake and pkg-config files, the libraries' link names or archives), "kestrovia" (the
# programs and dbbuilder) and "kestrovia-demo" (demodata, which fills a sample practice).
# cpack -G DEB in the build folder makes them all.
set(kv_soversion ${PROJECT_VERSION_MAJOR})
set(kv_same_version "(= ${PROJECT_VERSION})")
set(CPACK_PACKAGE_NAME kestrovia)
set(CPACK_PACKAGE_VENDOR "Tarvolen")
set(CPACK_PACKAGE_CONTACT "Kestrovia maintainers <kestrovia@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Kestrovia helper programs and core library")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# dpkg-shlibdeps finds this build's own libraries in the build tree; the packages name each other.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
set(CPACK_COMPONENTS_ALL programs development)
if(BUILD_SHARED_LIBS)
  list(PREPEND CPACK_COMPONENTS_ALL libraries)
  set(kv_library_depends "libkestrovia${kv_soversion} ${kv_same_version}, ")
  set(CPACK_DEBIAN_LIBRARIES_PACKAGE_NAME libkestrovia${kv_soversion})
  set(CPACK_DEBIAN_LIBRARIES_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_LIBRARIES_PACKAGE_SHLIBDEPS ON)
  # The embedded engine (a plug-in, not a linked library) opens the practice's database file.
  set(CPACK_DEBIAN_LIBRARIES_PACKAGE_DEPENDS "firebird3.0-server-core, libfbclient2")
  set(CPACK_COMPONENT_LIBRARIES_DESCRIPTION
    "Kestrovia core libraries\n The platform layers, persistence and the persistent model as shared libraries.")
endif()
if(TARGET demodata)
  list(APPEND CPACK_COMPONENTS_ALL demo)
  set(CPACK_DEBIAN_DEMO_PACKAGE_NAME kestrovia-demo)
  set(CPACK_DEBIAN_DEMO_PACKAGE_SHLIBDEPS ON)
  # demodata fills a database that dbbuilder makes.
  set(CPACK_DEBIAN_DEMO_PACKAGE_DEPENDS "${kv_library_depends}kestrovia ${kv_same_version}")
  set(CPACK_COMPONENT_DEMO_DESCRIPTION
    "Kestrovia sample practice\n demodata fills a new practice database with a small sample practice, for trying the programs.")
endif()
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME kestrovia)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "${kv_library_depends}firebird3.0-server-core, libfbclient2")
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION
  "Kestrovia programs and tools\n envcheck, hotbutton, waitnote, keymover, the practice viewer practiceviewer, and the database tool dbbuilder.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME kestrovia-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
  "${kv_library_depends}qt6-base-dev, libssl-dev, firebird-dev, libxcb1-dev, pkg-config, libfbclient2, firebird3.0-server-core")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "Kestrovia core libraries: development files\n Headers, the CMake package (find_package(Kestrovia CONFIG)), the pkg-config file and the\n link names of the platform layers, persistence and persistent model.")
include(CPack)
