#!/usr/bin/env bash
# Runs a command beside a private Firebird 3 server of its own, then stops the server.
#
#   bash scripts/fbserver.sh COMMAND [ARGUMENT ...]
#
# The server runs as the current user from a temporary folder (its own firebird.conf, security
# database, lock and temporary folders), listens on a free loopback port only, and is stopped when
# the command ends, whatever its outcome. The machine's own Firebird set-up is not touched. The
# command sees:
#   KV_TEST_FB_SERVER   "127.0.0.1/<port>", the prefix of a connection string to this server
#   ISC_USER            SYSDBA
#   ISC_PASSWORD        a password made for this run only (never printed)
# and the script exits with the command's exit code.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: bash scripts/fbserver.sh COMMAND [ARGUMENT ...]" >&2
  exit 2
fi

server_binary=/usr/sbin/firebird
engine_root=/usr/lib/x86_64-linux-gnu/firebird/3.0
if [ ! -x "$server_binary" ] || ! command -v isql-fb >/dev/null; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  # The package's own service is not wanted here; without systemd its start is refused anyway.
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends firebird3.0-server firebird3.0-utils >/dev/null
fi

root="$(mktemp -d "${TMPDIR:-/tmp}/kv-fbserver.XXXXXX")"
server_pid=""

stop_server() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    # The server waits for open attachments on SIGTERM: give it a moment, then end it.
    kill -TERM "$server_pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$root"
}
trap stop_server EXIT
trap 'exit 130' INT TERM

# The character-set module must be a real copy: through a symbolic link the server does not find
# its character sets (every WIN1252 attachment then fails with "CHARACTER SET WIN1252 is not
# defined"). Plug-ins and libraries are only loaded, so links serve.
cp -r "$engine_root/intl" "$root/intl"
ln -s "$engine_root/plugins" "$root/plugins"
ln -s "$engine_root/lib" "$root/lib"
cp "$engine_root/firebird.msg" "$engine_root/plugins.conf" "$root/"
mkdir "$root/lock" "$root/tmp"
: >"$root/databases.conf"

free_port() {
  python3 - <<'EOF' 2>/dev/null && return
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
EOF
  # Without python: a random high port that nothing listens on yet.
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
}
port="$(free_port)"

cat >"$root/firebird.conf" <<EOF
RemoteBindAddress = 127.0.0.1
RemoteServicePort = $port
SecurityDatabase = $root/security3.fdb
AuthServer = Srp
UserManager = Srp
ServerMode = Super
TempDirectories = $root/tmp
EOF

password="$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 24)"

# The security database and its SYSDBA login are made through the embedded engine of this root;
# the password goes through standard input, never a command line.
FIREBIRD="$root" FIREBIRD_LOCK="$root/lock" FIREBIRD_TMP="$root/tmp" isql-fb -q >"$root/setup.log" 2>&1 <<EOF
create database '$root/security3.fdb' user 'SYSDBA';
create user SYSDBA password '$password' using plugin Srp;
commit;
quit;
EOF
if grep -q "Statement failed" "$root/setup.log"; then
  echo "fbserver: could not prepare the server's security database:" >&2
  cat "$root/setup.log" >&2
  exit 1
fi

FIREBIRD="$root" FIREBIRD_LOCK="$root/lock" FIREBIRD_TMP="$root/tmp" "$server_binary" >"$root/server.log" 2>&1 &
server_pid=$!

for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "fbserver: the server stopped at start:" >&2
    cat "$root/server.log" "$root/firebird.log" 2>/dev/null >&2 || true
    exit 1
  fi
  sleep 0.1
done
echo "fbserver: private Firebird server on 127.0.0.1 port $port" >&2

set +e
KV_TEST_FB_SERVER="127.0.0.1/$port" ISC_USER=SYSDBA ISC_PASSWORD="$password" "$@"
status=$?
set -e
exit "$status"
