#!/usr/bin/env bash
# Runs the README's isql-fb lines for looking at the demo database, exactly as written there, in a
# folder laid out like the source tree after the run command: the sample practice must show and
# the stored notes must not be readable.
#   demo_readme_test.sh README TOOLS_BUILD_FOLDER
set -euo pipefail
readme="$1"
tools="$2"
if [ -n "${KV_TEST_FB_SERVER:-}" ]; then
  echo "the README's lines open the file with the embedded engine; this pass uses a server"
  exit 77
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/kv-demoreadme.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# The programs and isql-fb find the same engine folder under TMPDIR, as on a workstation.
export TMPDIR="$work"
unset FIREBIRD_LOCK FIREBIRD_TMP
export KESTROVIA_REGISTRY_MACHINE="$work/machine.reg" KESTROVIA_REGISTRY_USER="$work/user.reg"
cd "$work"
mkdir -p build/demo
"$tools/dbbuilder/dbbuilder" --demo build/demo/Morvane.fdb >/dev/null
"$tools/demodata/demodata" --with-known-logins build/demo/Morvane.fdb >/dev/null

commands="$(awk '/<!-- tested: demo-database/ { marked = 1; next }
                 marked && /```sh/ { inside = 1; next }
                 inside && /```/ { exit }
                 inside { print }' "$readme")"
if [ -z "$commands" ]; then
  echo "the README has no demo-database commands" >&2
  exit 1
fi
output="$(eval "$commands")"
echo "$output"
for expected in "Turner" "Pre-operative assessment" "TRespondentAnswer" "Lisinopril 10mg"; do
  if ! grep -q "$expected" <<<"$output"; then
    echo "the README's query does not show \"$expected\"" >&2
    exit 1
  fi
done
if grep -q "Fit for knee" <<<"$output"; then
  echo "a stored note reads in the clear" >&2
  exit 1
fi
echo "shown"
