#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the programs and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build="${KV_BUILD_DIR:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF
cmake --build "$build" -j"$(nproc)"
"$build/Programs/keymover/keymover"
echo "keymover finished with exit code $?"
