# Shared helpers for the project's CMake files.

set(KV_GTEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/GTestSuites.cmake")

# Where a CTest run keeps the databases its tests make once and copy (tests/fixtures/RunCachedFile.h):
# one file per distinct schema, the sample practice, a database made by the builder program.
set(KV_TEST_SCHEMA_CACHE "${CMAKE_BINARY_DIR}/test-schema-cache")

# Test programs that run threads or several processes. The ThreadSanitizer pass builds only these
# (target kv_thread_tests) and runs their tests (CTest label "threads").
set(KV_THREAD_TEST_PROGRAMS
  kv_utils_test CipherTest kv_corestartup_test DescriptorsTest kv_registry_tests
  test_persistence test_persistence_writers
  test_model_foundation test_model_settings test_model_documents)

# kv_test(NAME SOURCES... LIBS ... [LABELS ...] [ENV ...])
# One GoogleTest program registered with CTest; every test runs with its own temporary
# folder in TMPDIR so no test touches the real registry files, logs or databases.
function(kv_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # A test's own code mostly waits on the database and on windows: in the optimised build it is
  # compiled unoptimised for a short build (about half the time of -O2 -g, most of it the code that
  # GoogleTest's macros expand to) while the code it tests keeps the build type's flags.
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O0;-g0>)
  # Test programs that need a database schema copy it from the run's schema cache
  # (tests/Platform/Persistence/BuiltSchema.h), which the kv_schema_cache fixture empties first.
  if(name IN_LIST KV_THREAD_TEST_PROGRAMS)
    list(APPEND T_LABELS threads)
  endif()
  kv_gtest_suites(${name} LABELS ${T_LABELS} FIXTURES_REQUIRED kv_schema_cache
                  ENVIRONMENT "KV_TEST_SCHEMA_CACHE=${KV_TEST_SCHEMA_CACHE}" ${T_ENV})
endfunction()

# kv_gtest_suites(TARGET [SUFFIX text] [LABELS ...] [FIXTURES_REQUIRED ...] [ENVIRONMENT ...])
# Registers one CTest test per GoogleTest suite of TARGET, named after the suite (plus SUFFIX),
# that runs the suite's tests in one process. A process per test would start the program, the
# embedded database engine and its search for an ICU library some 1,500 times a run, which cost
# more than the tests themselves; a suite's fixture still sets up each of its tests afresh. The
# suites are listed when the program is built, as gtest_discover_tests does for single tests.
function(kv_gtest_suites target)
  cmake_parse_arguments(S "" "SUFFIX" "LABELS;FIXTURES_REQUIRED;ENVIRONMENT" ${ARGN})
  string(MAKE_C_IDENTIFIER "${target}${S_SUFFIX}" id)
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${id}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${id}_include.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${target}> -D WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}
            -D SUFFIX=${S_SUFFIX} -D OUTPUT=${list_file} -P ${KV_GTEST_SUITES_SCRIPT}
    BYPRODUCTS ${list_file}
    VERBATIM)
  set(properties "")
  foreach(property LABELS FIXTURES_REQUIRED ENVIRONMENT)
    if(S_${property})
      string(APPEND properties " ${property} [==[${S_${property}}]==]")
    endif()
  endforeach()
  file(WRITE "${include_file}"
    "if(EXISTS [==[${list_file}]==])\n"
    "  include([==[${list_file}]==])\n"
    "  set_tests_properties(\${kv_suites} PROPERTIES${properties})\n"
    "else()\n"
    "  add_test([==[${target}${S_SUFFIX}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

function(kv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# kv_existing_targets(OUT NAME...): the names of NAME... that are targets of this build (a build
# of some components leaves the others out).
function(kv_existing_targets out)
  set(found "")
  foreach(name IN LISTS ARGN)
    if(TARGET ${name})
      list(APPEND found ${name})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
