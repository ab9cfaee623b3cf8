# Finds the Firebird client library (libfbclient) and defines the imported target
# Firebird::fbclient. Sets Firebird_FOUND and Firebird_LIBRARY.
find_library(Firebird_LIBRARY NAMES fbclient)
find_path(Firebird_INCLUDE_DIR NAMES ibase.h PATH_SUFFIXES firebird)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Firebird REQUIRED_VARS Firebird_LIBRARY Firebird_INCLUDE_DIR)

if(Firebird_FOUND AND NOT TARGET Firebird::fbclient)
  add_library(Firebird::fbclient UNKNOWN IMPORTED)
  set_target_properties(Firebird::fbclient PROPERTIES
    IMPORTED_LOCATION "${Firebird_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${Firebird_INCLUDE_DIR}")
endif()
mark_as_advanced(Firebird_LIBRARY Firebird_INCLUDE_DIR)
