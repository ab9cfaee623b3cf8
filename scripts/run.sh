#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the programs, creates (or upgrades) the embedded
# demo database, fills it with a sample practice when it holds no patient, and starts envcheck:
# on the current display when there is one, otherwise under a virtual X server, saving a
# screenshot of its window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build="${KV_BUILD_DIR:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF
cmake --build "$build" -j"$(nproc)"

demo="$(pwd)/$build/demo"
mkdir -p "$demo"
"$build/Tools/dbbuilder/dbbuilder" "$demo/Morvane.fdb"
# A sample practice to look at, added once (a database with patients is left alone). Its logins
# have published passwords: they go into this demo database only.
"$build/Tools/demodata/demodata" --with-known-logins "$demo/Morvane.fdb"

envcheck="$build/Programs/envcheck/envcheck"
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  "$envcheck"
else
  shot="$demo/envcheck.png"
  rm -f "$shot"
  xvfb-run -a -s "-screen 0 1280x1024x24" env KESTROVIA_SCREENSHOT="$shot" "$envcheck"
  if [ -f "$shot" ]; then
    echo "No display: envcheck ran under a virtual X server; its window is saved in $shot"
  else
    echo "envcheck ran under a virtual X server but saved no screenshot" >&2
    exit 1
  fi
fi
