#!/usr/bin/env bash
# Builds every libFuzzer target with clang and runs each for FUZZ_SECONDS (default 60),
# keeping its corpus in build-fuzz/corpus/<target> and using fuzz/<target>.dict when there is one.
# Usage: bash scripts/fuzz.sh [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need="${need:-} $p"
done
if [ -n "${need:-}" ]; then apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $need; fi
build=build-fuzz
# Only the parsers of outside input and what they stand on are built, all instrumented.
CC=clang CXX=clang++ cmake -S . -B "$build" -DKV_BUILD_FUZZ=ON -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKV_COMPONENTS="Platform/Registry;Platform/System;Platform/Net;Platform/RichText;Core/Utils"
cmake --build "$build" -j"$(nproc)"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(find "$build/fuzz" -maxdepth 1 -type f -executable -name 'fuzz_*' -printf '%f\n' | sort)
fi
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t"
  echo "== $t"
  dict=()
  [ -f "fuzz/$t.dict" ] && dict=(-dict="fuzz/$t.dict")
  "$build/fuzz/$t" "${dict[@]}" -max_total_time="${FUZZ_SECONDS:-60}" "$build/corpus/$t"
done
