#!/usr/bin/env bash
# Makes the Debian packages with CPack, installs them with apt as a practice would, runs the
# installed tools, builds the example host program against the installed development files, then
# purges the packages and checks that the machine's package set is as it was. Needs root (CI runs
# as root); otherwise it is skipped.
#   package_test.sh SOURCE_FOLDER BUILD_FOLDER
set -euo pipefail
source_folder="$1"
build_folder="$2"
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: installing Debian packages needs root (CI runs this test as root)"
  exit 77
fi
packages=(libkestrovia1 kestrovia kestrovia-dev kestrovia-demo)
for package in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
    echo "skipped: the kestrovia packages are installed on this machine already; this test would remove them"
    exit 77
  fi
done

work="$(mktemp -d "${TMPDIR:-/tmp}/kv-package.XXXXXX")"
export TMPDIR="$work"
unset FIREBIRD_LOCK FIREBIRD_TMP
export KESTROVIA_REGISTRY_MACHINE="$work/machine.reg" KESTROVIA_REGISTRY_USER="$work/user.reg"
export DEBIAN_FRONTEND=noninteractive
apt_get() { apt-get -o DPkg::Lock::Timeout=300 -y -qq "$@"; }
installed_packages() { dpkg-query -W -f='${db:Status-Abbrev} ${Package} ${Version}\n' | grep '^ii' | sort; }
installed_packages >"$work/before"
cleanup() {
  apt_get purge "${packages[@]}" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "$1" >&2; exit 1; }

(cd "$build_folder" && cpack -G DEB -B "$work/packages" >"$work/cpack.log") || { cat "$work/cpack.log"; fail "cpack failed"; }
debs=()
for package in "${packages[@]}"; do
  deb=("$work/packages/${package}_"*.deb)
  [ -f "${deb[0]}" ] || fail "cpack made no $package package"
  echo "$(basename "${deb[0]}"): $(dpkg-deb -f "${deb[0]}" Depends)"
  debs+=("${deb[0]}")
done
depends() { dpkg-deb -f "$work/packages/$1_"*.deb Depends; }
version="$(dpkg-deb -f "${debs[0]}" Version)"
depends libkestrovia1 | grep -q "libfbclient2" || fail "the libraries' package does not declare the Firebird client"
depends libkestrovia1 | grep -q "libqt6widgets6" || fail "the libraries' package does not declare Qt"
for package in kestrovia kestrovia-dev kestrovia-demo; do
  depends $package | grep -qF "libkestrovia1 (= $version)" || fail "$package does not depend on its libraries' version"
done
# The libraries' package holds the shared libraries under their SONAME, the development package
# their link names; the programs carry no library of their own.
libraries="$(dpkg-deb -c "${debs[0]}")"
grep -q "/usr/lib/libkestrovia-model.so.1.0.0$" <<<"$libraries" || fail "libkestrovia1 lacks libkestrovia-model.so.1.0.0"
grep -q "/usr/lib/libkestrovia-model.so.1 -> " <<<"$libraries" || fail "libkestrovia1 lacks the SONAME link"
grep -q "/usr/lib/libkestrovia-model.so -> " <<<"$(dpkg-deb -c "$work/packages/kestrovia-dev_"*.deb)" ||
  fail "kestrovia-dev lacks the link name"
dpkg-deb --fsys-tarfile "${debs[0]}" | tar -xO ./usr/lib/libkestrovia-model.so.1.0.0 >"$work/model.so"
[ "$(objdump -p "$work/model.so" | awk '/SONAME/ { print $2 }')" = "libkestrovia-model.so.1" ] ||
  fail "libkestrovia-model has not the SONAME libkestrovia-model.so.1"
grep -q "usr/bin/demodata$" <<<"$(dpkg-deb -c "$work/packages/kestrovia-demo_"*.deb)" || fail "kestrovia-demo lacks demodata"
grep -q "usr/bin/demodata$" <<<"$(dpkg-deb -c "$work/packages/kestrovia_"*.deb)" && fail "kestrovia carries demodata too"

apt_get install "${debs[@]}" >/dev/null
[ "$(dpkg-query -W -f='${Version}' kestrovia)" = "$version" ] || fail "kestrovia is not installed at $version"
[ "$(dbbuilder --version)" = "dbbuilder $version" ] || fail "dbbuilder --version: $(dbbuilder --version)"

# The installed tools create and fill a database; the example builds against /usr alone.
dbbuilder --demo "$work/Morvane.fdb" >/dev/null
demodata --with-known-logins "$work/Morvane.fdb" >/dev/null
dbbuilder --check "$work/Morvane.fdb" >/dev/null || fail "the new database does not agree with the model"
cmake -S "$source_folder/examples/host" -B "$work/host" >/dev/null
grep -q "^Kestrovia_DIR:PATH=/usr/" "$work/host/CMakeCache.txt" || fail "the example did not find the installed package"
cmake --build "$work/host" >/dev/null
output="$(echo demo-doctor | "$work/host/kestrovia-host" "$work/Morvane.fdb" hmarsh --patient Turner)"
echo "$output"
grep -q "Fit for knee arthroscopy." <<<"$output" || fail "the example does not show the patient's note"
# The console host loads no window system from the installed libraries either.
windowing="$(ldd "$work/host/kestrovia-host" | grep -E 'libQt|libxcb|libX11|libdbus|libGL|libEGL|libxkb' || true)"
[ -z "$windowing" ] || fail "the installed console host loads a window system: $(echo $windowing)"

apt_get purge "${packages[@]}" >/dev/null
installed_packages >"$work/after"
# Whatever apt brought in for the packages goes with them.
brought="$(comm -13 "$work/before" "$work/after" | awk '{ print $2 }')"
if [ -n "$brought" ]; then
  # shellcheck disable=SC2086
  apt_get purge $brought >/dev/null
  installed_packages >"$work/after"
fi
if ! diff -u "$work/before" "$work/after"; then
  fail "the machine's packages differ from before the test"
fi
for path in /usr/bin/dbbuilder /usr/bin/demodata /usr/include/Kestrovia /usr/lib/cmake/Kestrovia /usr/lib/pkgconfig/kestrovia.pc \
            /usr/lib/libkestrovia-model.so.1; do
  [ ! -e "$path" ] || fail "left behind: $path"
done
echo "packages installed, used and purged"
