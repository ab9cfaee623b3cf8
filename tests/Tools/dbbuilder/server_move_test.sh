#!/usr/bin/env bash
# Runs the README's commands for moving a practice to a Firebird server, exactly as written there,
# against the private test server: a practice file with a row of its own must arrive whole.
#   server_move_test.sh README DBBUILDER_FOLDER
set -euo pipefail
readme="$1"
export PATH="$2:$PATH"
if [ -z "${KV_TEST_FB_SERVER:-}" ]; then
  echo "needs the test server (scripts/fbserver.sh)"
  exit 77
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/kv-servermove.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export FIREBIRD_LOCK="$work" FIREBIRD_TMP="$work"

SERVER="$KV_TEST_FB_SERVER"
DATA="$work/server"
OLD="$work/old/Morvane.fdb"
mkdir -p "$DATA" "$work/old"

# The practice's file today, with a row of its own.
dbbuilder "$OLD" >/dev/null
isql-fb -q -user SYSDBA "$OLD" <<'SQL'
insert into Version (Class, Id, UpdateCount, Data) values ('TVersion', '1', 1, 'practice row');
commit;
SQL

commands="$(awk '/<!-- tested: server-move/ { marked = 1; next }
                 marked && /```sh/ { inside = 1; next }
                 inside && /```/ { exit }
                 inside { print }' "$readme")"
if [ -z "$commands" ]; then
  echo "the README has no server-move commands" >&2
  exit 1
fi
echo "$commands"
eval "$commands"

rows="$(echo "select Data from Version where Id = '1';" | isql-fb -q "$SERVER:$DATA/Morvane.fdb")"
if ! grep -q "practice row" <<<"$rows"; then
  echo "the practice's row did not arrive on the server: $rows" >&2
  exit 1
fi
echo "moved"
