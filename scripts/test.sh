#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test with CTest.
#
#   bash scripts/test.sh                    build in build/, every test on the embedded engine, then
#                                           the relational tests again on a private Firebird server
#   bash scripts/test.sh --sanitize         both sanitizer passes below
#   bash scripts/test.sh --sanitize=address AddressSanitizer with UndefinedBehaviorSanitizer and leak
#                                           checking, in build-asan/: every test that needs no window
#                                           manager (the packaging and documentation tests run in the
#                                           plain pass only)
#   bash scripts/test.sh --sanitize=thread  ThreadSanitizer, in build-tsan/: the tests of threads and
#                                           of several processes (CTest label "threads")
#
# Build folders can be moved with KV_BUILD_DIR (the plain build) and KV_SANITIZE_BUILD_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

passes=(plain)
case "${1:-}" in
  "") ;;
  --sanitize) passes=(address thread) ;;
  --sanitize=address) passes=(address) ;;
  --sanitize=thread) passes=(thread) ;;
  *) echo "usage: bash scripts/test.sh [--sanitize[=address|thread]]" >&2; exit 2 ;;
esac

bash scripts/setup.sh

# Objects compiled before (by an earlier run, from any clone folder) are taken from the cache.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
fi

phase_start=$SECONDS
phase() {
  echo "== $1: $((SECONDS - phase_start)) s"
  phase_start=$SECONDS
}

status=0
jobs="$(nproc)"
for pass in "${passes[@]}"; do
  case "$pass" in
    plain)
      build="${KV_BUILD_DIR:-build}"
      cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_BUILD_TESTS=ON -DKV_BUILD_BENCH=ON
      cmake --build "$build" -j"$jobs"
      phase "build"
      ctest --test-dir "$build" --output-on-failure --timeout 600 -j"$jobs" || status=$?
      phase "tests on the embedded engine"
      # Every relational test once more, against a private Firebird server on loopback, as a site
      # with several workstations uses the database.
      bash scripts/fbserver.sh ctest --test-dir "$build" --output-on-failure --timeout 600 -j"$jobs" \
        -L database || status=$?
      phase "relational tests on a server"
      ;;
    address)
      build="${KV_SANITIZE_BUILD_DIR:-build-asan}"
      cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
        -DKV_SANITIZE=address -DKV_BUILD_TESTS=ON -DKV_BUILD_BENCH=OFF
      cmake --build "$build" -j"$jobs"
      phase "address sanitizer build"
      # Each finding ends the test that made it; a leak is reported when the process ends.
      # intercept_tls_get_addr=0: GCC 12's leak checker follows the thread-local blocks of
      # libraries loaded at run time through __tls_get_addr, and after the Firebird engine has
      # loaded and unloaded its plug-ins and ICU candidates it meets a stale block and crashes
      # ("Tracer caught signal 11", "LeakSanitizer has encountered a fatal error"). Without that
      # it scans the thread-local data of the program and the libraries it starts with, where all
      # of ours lives.
      ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0:suppressions=$root/scripts/sanitizers/asan.supp" \
      UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/scripts/sanitizers/ubsan.supp" \
      LSAN_OPTIONS="suppressions=$root/scripts/sanitizers/lsan.supp:print_suppressions=0" \
        ctest --test-dir "$build" --output-on-failure --timeout 900 -j"$jobs" -E 'Openbox' \
          -LE '^(install|docs)$' || status=$?
      phase "tests under the address sanitizer"
      ;;
    thread)
      build="${KV_SANITIZE_BUILD_DIR:-build-tsan}"
      cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
        -DKV_SANITIZE=thread -DKV_BUILD_TESTS=ON -DKV_BUILD_BENCH=OFF
      cmake --build "$build" -j"$jobs" --target kv_thread_tests
      phase "thread sanitizer build"
      # Lock-order checking stays off: Firebird's embedded engine holds more than the 64 nested
      # locks the checker can follow while it creates a database, and the checker aborts there.
      TSAN_OPTIONS="halt_on_error=1:detect_deadlocks=0:suppressions=$root/scripts/sanitizers/tsan.supp" \
        ctest --test-dir "$build" --output-on-failure --timeout 900 -j"$jobs" -L threads || status=$?
      phase "tests under the thread sanitizer"
      ;;
  esac
done
exit "$status"
