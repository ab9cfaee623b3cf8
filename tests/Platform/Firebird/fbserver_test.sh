#!/usr/bin/env bash
# The private server script, run as the test command runs it: from a folder whose name holds a
# blank, a quote and a hash, its command logs in with the generated password and gets the
# script's standard input and exit code; a TERM to the script reaches the command and the server
# stops with it.
#   fbserver_test.sh SCRIPTS_FOLDER
set -euo pipefail
scripts="$1"
if [ -n "${KV_TEST_FB_SERVER:-}" ]; then
  echo "this pass already runs inside a private server"
  exit 77
fi
if [ ! -x /usr/sbin/firebird ] || ! command -v isql-fb >/dev/null; then
  echo "needs the Firebird server package (scripts/fbserver.sh installs it)"
  exit 77
fi

base="$(mktemp -d "${TMPDIR:-/tmp}/kv-fbserver-test.XXXXXX")"
command_pid=""
trap 'rm -rf "$base"' EXIT
work="$base/o'brien #1"
mkdir "$work"

# A login through the server with the password the script made, as a test command would.
output="$(TMPDIR="$work" PROBE_DATABASE="$base/probe.fdb" bash "$scripts/fbserver.sh" bash -c '
  read -r line
  echo "input: $line"
  printf "%s\n" "create database '"'"'$KV_TEST_FB_SERVER:$PROBE_DATABASE'"'"'; select 1 from rdb\$database; quit;" |
    isql-fb -q -b
  exit 7' <<<"handed on" 2>&1)" && status=0 || status=$?
echo "$output"
[ "$status" -eq 7 ] || { echo "exit code $status, not the command's 7" >&2; exit 1; }
grep -q "input: handed on" <<<"$output" || { echo "the command did not get the standard input" >&2; exit 1; }
grep -Eq "^ *1 *$" <<<"$output" || { echo "the command could not work on the server" >&2; exit 1; }

# TERM to the script while the command runs.
log="$base/signal.log"
TMPDIR="$work" bash "$scripts/fbserver.sh" bash -c '
  trap "echo command got TERM; exit 143" TERM
  echo "server $KV_TEST_FB_SERVER"
  while :; do sleep 0.1; done' >"$log" 2>&1 &
script_pid=$!
for _ in $(seq 600); do
  grep -q "^server " "$log" && break
  sleep 0.1
done
grep -q "^server " "$log" || { cat "$log"; echo "the command never started" >&2; exit 1; }
kill -TERM "$script_pid"
wait "$script_pid" && status=0 || status=$?
cat "$log"
grep -q "command got TERM" "$log" || { echo "the signal did not reach the command" >&2; exit 1; }
[ "$status" -eq 143 ] || { echo "exit code $status after TERM" >&2; exit 1; }
if compgen -G "$work/kv-fbserver.*" >/dev/null; then
  echo "the server's folder is still there" >&2
  exit 1
fi
echo "passed"
