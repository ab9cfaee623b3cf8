#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build="${KV_BUILD_DIR:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_BUILD_TESTS=ON -DKV_BUILD_BENCH=ON
cmake --build "$build" -j"$(nproc)"
scripts="$(pwd)/scripts"
cd "$build"
status=0
ctest --output-on-failure --timeout 600 -j"$(nproc)" || status=$?
# Every relational test once more, against a private Firebird server on loopback, as a site with
# several workstations uses the database.
bash "$scripts/fbserver.sh" ctest --output-on-failure --timeout 600 -j"$(nproc)" -L database || status=$?
exit "$status"
