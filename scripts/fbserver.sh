#!/usr/bin/env bash
# Runs a command beside a private Firebird 3 server of its own, then stops the server.
#
#   bash scripts/fbserver.sh COMMAND [ARGUMENT ...]
#
# The server runs as the current user from a temporary folder (its own firebird.conf, security
# database, lock and temporary folders), listens on a free loopback port only, and is stopped when
# the command ends, whatever its outcome, or when the script gets INT, TERM or HUP (passed on to
# the command first). The machine's own Firebird set-up is not touched: installing the server
# package leaves no system service enabled or running that was not before. The command sees:
#   KV_TEST_FB_SERVER   "127.0.0.1/<port>", the prefix of a connection string to this server
#   ISC_USER            SYSDBA
#   ISC_PASSWORD        a password made for this run only (never printed)
# and the script exits with the command's exit code. It fails with a message when the server
# does not let SYSDBA in with that password within FBSERVER_READY_SECONDS (default 30) seconds.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: bash scripts/fbserver.sh COMMAND [ARGUMENT ...]" >&2
  exit 2
fi

server_binary=/usr/sbin/firebird
engine_root=/usr/lib/x86_64-linux-gnu/firebird/3.0

# Links that start a service at boot, systemd's and System V's alike, one per line.
boot_links() {
  {
    find /etc/systemd/system -mindepth 2 -maxdepth 2 -path '*.wants/*' -type l 2>/dev/null
    find /etc/rc[0-6S].d -maxdepth 1 -name 'S*' -type l 2>/dev/null
  } | sort
}

# Units running now, one per line (nothing without systemd).
running_units() {
  [ -d /run/systemd/system ] || return 0
  systemctl list-units --type=service --state=running --no-legend --plain 2>/dev/null | awk '{ print $1 }' | sort
}

# The package's own system-wide server is not wanted: while it installs, a policy keeps every
# service from starting, and afterwards whatever the installation enabled at boot or started is
# disabled and stopped again, so the machine's services are as they were.
install_server_packages() {
  local sudo_cmd="" policy=/usr/sbin/policy-rc.d made_policy="" status=0 link name
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  local links_before running_before
  links_before="$(boot_links)"
  running_before="$(running_units)"
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo_cmd tee "$policy" >/dev/null
    $sudo_cmd chmod 755 "$policy"
    made_policy=1
  fi
  export DEBIAN_FRONTEND=noninteractive
  { $sudo_cmd apt-get update -qq &&
      $sudo_cmd apt-get install -y -qq --no-install-recommends firebird3.0-server firebird3.0-utils >/dev/null; } ||
    status=$?
  [ -z "$made_policy" ] || $sudo_cmd rm -f "$policy"
  for link in $(comm -13 <(echo "$links_before") <(boot_links)); do
    name="$(basename "$link")"
    case "$link" in
      /etc/systemd/*) $sudo_cmd deb-systemd-helper disable "$name" >/dev/null 2>&1 || $sudo_cmd rm -f "$link" ;;
      *) $sudo_cmd update-rc.d "${name#S[0-9][0-9]}" disable >/dev/null 2>&1 || $sudo_cmd rm -f "$link" ;;
    esac
  done
  if [ -d /run/systemd/system ]; then
    $sudo_cmd systemctl daemon-reload || true
    for name in $(comm -13 <(echo "$running_before") <(running_units)); do
      $sudo_cmd systemctl stop "$name" || true
    done
  fi
  return "$status"
}

if [ ! -x "$server_binary" ] || ! command -v isql-fb >/dev/null; then
  install_server_packages
fi

root="$(mktemp -d "${TMPDIR:-/tmp}/kv-fbserver.XXXXXX")"
server_pid=""
command_pid=""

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
# Before the command runs, a signal ends the script (and with it the server); while it runs, the
# signal goes on to the command, and the script ends when the command has.
on_signal() {
  if [ -n "$command_pid" ]; then
    kill -"$1" "$command_pid" 2>/dev/null || true
  else
    exit $((128 + $2))
  fi
}
trap 'on_signal INT 2' INT
trap 'on_signal TERM 15' TERM
trap 'on_signal HUP 1' HUP

# A text as an SQL string literal: the folder's name may hold quotes.
sql_text() {
  local quote="'"
  printf "'%s'" "${1//$quote/$quote$quote}"
}

# The character-set module must be a real copy: through a symbolic link the server does not find
# its character sets (every WIN1252 attachment then fails with "CHARACTER SET WIN1252 is not
# defined"). Plug-ins and libraries are only loaded, so links serve.
cp -r "$engine_root/intl" "$root/intl"
ln -s "$engine_root/plugins" "$root/plugins"
ln -s "$engine_root/lib" "$root/lib"
cp "$engine_root/firebird.msg" "$engine_root/plugins.conf" "$root/"
mkdir "$root/lock" "$root/tmp"
# The alias the readiness check attaches to: the folder's name stays out of every command.
printf '%s\n' 'ready = $(root)/security3.fdb' >"$root/databases.conf"

free_port() {
  python3 - <<'PY' 2>/dev/null && return
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
PY
  # Without python: a random high port that nothing listens on yet.
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
}
port="$(free_port)"

# $(root) is the server's FIREBIRD folder, put in by the server itself: the folder's name never
# goes into its configuration files, so no character of it changes what they say.
cat >"$root/firebird.conf" <<CONF
RemoteBindAddress = 127.0.0.1
RemoteServicePort = $port
SecurityDatabase = \$(root)/security3.fdb
AuthServer = Srp
UserManager = Srp
ServerMode = Super
TempDirectories = \$(root)/tmp
CONF

password="$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 24)"

# The security database and its SYSDBA login are made through the embedded engine of this root;
# the password goes through standard input, never a command line.
FIREBIRD="$root" FIREBIRD_LOCK="$root/lock" FIREBIRD_TMP="$root/tmp" isql-fb -q >"$root/setup.log" 2>&1 <<SQL
create database $(sql_text "$root/security3.fdb") user 'SYSDBA';
create user SYSDBA password '$password' using plugin Srp;
commit;
quit;
SQL
if grep -q "Statement failed" "$root/setup.log"; then
  echo "fbserver: could not prepare the server's security database:" >&2
  cat "$root/setup.log" >&2
  exit 1
fi

FIREBIRD="$root" FIREBIRD_LOCK="$root/lock" FIREBIRD_TMP="$root/tmp" "$server_binary" >"$root/server.log" 2>&1 &
server_pid=$!

# Ready means this server lets SYSDBA in with the password made above: another program that
# happens to listen on the port does not count.
logs_in() {
  isql-fb -q -b >"$root/ready.log" 2>&1 <<SQL
connect '127.0.0.1/$port:ready' user 'SYSDBA' password '$password';
quit;
SQL
}
ready_seconds="${FBSERVER_READY_SECONDS:-30}"
deadline=$((SECONDS + ready_seconds))
until logs_in; do
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "fbserver: the server stopped at start:" >&2
    cat "$root/server.log" "$root/firebird.log" 2>/dev/null >&2 || true
    exit 1
  fi
  if [ "$SECONDS" -ge "$deadline" ]; then
    echo "fbserver: the server on 127.0.0.1 port $port did not accept its SYSDBA login within $ready_seconds s:" >&2
    cat "$root/ready.log" "$root/server.log" "$root/firebird.log" 2>/dev/null >&2 || true
    exit 1
  fi
  sleep 0.2
done
echo "fbserver: private Firebird server on 127.0.0.1 port $port" >&2

# The command runs in the background so that the traps above can pass a signal on to it; its
# standard input stays the script's.
KV_TEST_FB_SERVER="127.0.0.1/$port" ISC_USER=SYSDBA ISC_PASSWORD="$password" "$@" <&0 &
command_pid=$!
set +e
while :; do
  wait "$command_pid"
  status=$?
  # A wait cut short by a passed-on signal returns early: wait again until the command has ended.
  kill -0 "$command_pid" 2>/dev/null || break
done
set -e
exit "$status"
