# Shared helpers for the project's CMake files.

# Where a CTest run keeps the database schemas its tests build, one file per distinct schema.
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
  # compiled for a short build (about half the time of -O2 -g) while the code it tests keeps the
  # build type's flags.
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1;-g0>)
  # Test programs that need a database schema copy it from the run's schema cache
  # (tests/Platform/Persistence/BuiltSchema.h), which the kv_schema_cache fixture empties first.
  set(props FIXTURES_REQUIRED kv_schema_cache)
  if(name IN_LIST KV_THREAD_TEST_PROGRAMS)
    list(APPEND T_LABELS threads)
  endif()
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  list(APPEND props ENVIRONMENT "KV_TEST_SCHEMA_CACHE=${KV_TEST_SCHEMA_CACHE};${T_ENV}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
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
