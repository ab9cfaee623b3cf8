#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the programs, creates (or upgrades) the embedded
# demo database, fills it with a sample practice when it is new, and opens the practice
# viewer on it, signed in as the sample doctor: on the current display when there is one,
# otherwise under a virtual X server, saving screenshots of the sign-in and of a patient's chart.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build="${KV_BUILD_DIR:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF
cmake --build "$build" -j"$(nproc)"

demo="$(pwd)/$build/demo"
mkdir -p "$demo"
new_database=false
[ -e "$demo/Morvane.fdb" ] || new_database=true
# Made as a demo database, the only kind demodata fills; upgraded on later runs.
"$build/Tools/dbbuilder/dbbuilder" --demo "$demo/Morvane.fdb"
# A sample practice to look at, added once, when the database is new. Its logins have published
# passwords: they go into this demo database only.
if "$new_database"; then
  "$build/Tools/demodata/demodata" --with-known-logins "$demo/Morvane.fdb"
fi

viewer="$build/Programs/viewer/practiceviewer"
# The sample doctor of the demo practice (Tools/demodata); the viewer reads the password from the
# environment and removes it there.
export KESTROVIA_VIEWER_PASSWORD=demo-doctor
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  "$viewer" --database "$demo/Morvane.fdb" --login hmarsh --patient Turner
else
  rm -f "$demo"/viewer-*.png
  xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$viewer" --database "$demo/Morvane.fdb" --login hmarsh --patient Turner --screenshots "$demo"
  if [ -f "$demo/viewer-signin.png" ] && [ -f "$demo/viewer-chart.png" ]; then
    echo "No display: the viewer ran under a virtual X server; see $demo/viewer-signin.png," \
         "$demo/viewer-chart.png and $demo/viewer-vitals.png"
  else
    echo "The viewer ran under a virtual X server but saved no screenshots" >&2
    exit 1
  fi
fi
