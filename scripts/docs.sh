#!/usr/bin/env bash
# Builds the HTML reference documentation of the core libraries from their headers with Doxygen
# into build/docs/html (override the build folder with KV_BUILD_DIR). Warnings are listed in
# build/docs/warnings.log; the script fails when there is any.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
out="${KV_BUILD_DIR:-build}/docs"
mkdir -p "$out"
(cat docs/Doxyfile; echo "OUTPUT_DIRECTORY = $out"; echo "WARN_LOGFILE = $out/warnings.log") | doxygen -
if [ -s "$out/warnings.log" ]; then
  cat "$out/warnings.log" >&2
  echo "docs: $(wc -l <"$out/warnings.log") warning lines (see $out/warnings.log)" >&2
  exit 1
fi
echo "docs: $out/html/index.html"
