#!/usr/bin/env bash
# The practice viewer built as a host program of the installed library: the build tree's
# libraries and headers are installed into a temporary prefix, and the viewer's own folder is
# configured and built on its own against that prefix alone. A header or target the viewer uses
# that the package does not install fails here.
#   viewer_install_test.sh SOURCE_FOLDER BUILD_FOLDER
set -euo pipefail
source_folder="$1"
build_folder="$2"

# A fixed folder in the build tree, so that the compiler cache knows the viewer's objects from
# the last run (a new random folder each time would make every include path new).
work="$build_folder/viewer-install-test"
rm -rf "$work"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
fail() { echo "$1" >&2; exit 1; }

cmake --install "$build_folder" --component libraries --prefix "$prefix" >/dev/null
cmake --install "$build_folder" --component development --prefix "$prefix" >/dev/null
# Only the installed package: no path into the source or build tree. Built without optimisation
# (an empty build type): the question is whether it builds and starts, and that takes less than
# half the time of an optimised build.
cmake -S "$source_folder/Programs/viewer" -B "$work/build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE= ${CMAKE_CXX_COMPILER_LAUNCHER:+-DCMAKE_CXX_COMPILER_LAUNCHER=$CMAKE_CXX_COMPILER_LAUNCHER} >/dev/null
grep -q "^Kestrovia_DIR:PATH=$prefix/" "$work/build/CMakeCache.txt" || fail "the viewer did not use the prefix's package"
cmake --build "$work/build" -j2 --target practiceviewer >/dev/null || fail "the viewer does not build against the installed package"
# Every include folder the viewer's compiler saw is its own, the prefix's, Qt's or the system's.
if grep -ho -- "-I[^ ]*\|-isystem [^ ]*" "$work/build/CMakeFiles/kv_viewer_lib.dir/flags.make" |
   sed 's/^-I//; s/^-isystem //' | grep -v -F "$work/" |
   grep -F -e "$build_folder" -e "$source_folder/Core" -e "$source_folder/Platform" >/dev/null; then
  fail "the viewer was compiled with an include folder of the source or build tree"
fi
QT_QPA_PLATFORM=offscreen "$work/build/practiceviewer" --help | grep -q -- "--database" ||
  fail "the viewer built against the package does not start"
echo "viewer against the installed package passed"
