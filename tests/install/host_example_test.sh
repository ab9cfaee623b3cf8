#!/usr/bin/env bash
# Runs the README's "Using the library from your program" lines exactly as written, in a folder laid
# out like the source tree after the run command: the build tree is installed into a temporary
# prefix, the example host program is built against that prefix alone and signs in on a database
# filled by demodata. A header, target or dependency missing from the package fails here.
#   host_example_test.sh README SOURCE_FOLDER BUILD_FOLDER
set -euo pipefail
readme="$1"
source_folder="$2"
build_folder="$3"

work="$(mktemp -d "${TMPDIR:-/tmp}/kv-host.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" TMPDIR="$work"
mkdir -p "$HOME"
unset FIREBIRD_LOCK FIREBIRD_TMP KV_BUILD_DIR
export KESTROVIA_REGISTRY_MACHINE="$work/machine.reg" KESTROVIA_REGISTRY_USER="$work/user.reg"
cd "$work"
# The build tree as the README knows it, with a demo folder of this test's own.
mkdir build
for entry in "$build_folder"/* "$build_folder"/.[!.]*; do
  [ -e "$entry" ] || continue
  case "$(basename "$entry")" in demo | host) continue ;; esac
  ln -s "$entry" "build/$(basename "$entry")"
done
ln -s "$source_folder/examples" examples
mkdir build/demo
"$build_folder/Tools/dbbuilder/dbbuilder" --demo build/demo/Morvane.fdb >/dev/null
"$build_folder/Tools/demodata/demodata" --with-known-logins build/demo/Morvane.fdb >/dev/null

commands="$(awk '/<!-- tested: host-example/ { marked = 1; next }
                 marked && /```sh/ { inside = 1; next }
                 inside && /```/ { exit }
                 inside { print }' "$readme")"
if [ -z "$commands" ]; then
  echo "the README has no host-example commands" >&2
  exit 1
fi
output="$(eval "$commands" 2>&1)" || { echo "$output"; echo "the README's lines failed" >&2; exit 1; }
echo "$output" | tail -n 20

fail() { echo "$1" >&2; exit 1; }
expect() { grep -qF -- "$1" <<<"$2" || fail "missing \"$1\""; }

prefix="$HOME/kestrovia"
# The package is found in the prefix and nowhere else.
grep -q "^Kestrovia_DIR:PATH=$prefix/" build/host/CMakeCache.txt || fail "the example did not use the prefix's package"
for file in include/Kestrovia/Core/Model/People/People.h include/Kestrovia/Core/Model/People/SignIn.h \
            include/Kestrovia/Platform/Persistence/Persistence.h include/Kestrovia/Core/Version.h \
            lib/cmake/Kestrovia/KestroviaConfig.cmake lib/cmake/Kestrovia/KestroviaConfigVersion.cmake \
            lib/pkgconfig/kestrovia.pc lib/libkestrovia-model.so lib/libkestrovia-model.so.1 bin/dbbuilder bin/demodata bin/envcheck bin/hotbutton bin/waitnote bin/keymover; do
  [ -e "$prefix/$file" ] || fail "not installed: $file"
done
[ "$("$prefix/bin/dbbuilder" --version)" = "dbbuilder $(sed -n 's/^Version: //p' "$prefix/lib/pkgconfig/kestrovia.pc")" ] ||
  fail "dbbuilder --version does not print the package version"

# The host developer's documentation: the getting-started page, its example and the reference, where
# the attribute macros read as the accessors they declare and the units stand beside them.
docs="$prefix/share/doc/kestrovia-dev"
for file in GettingStarted.md examples/host/main.cpp examples/host/CMakeLists.txt reference/index.html; do
  [ -e "$docs/$file" ] || fail "not installed: share/doc/kestrovia-dev/$file"
done
vitals="$docs/reference/classkv_1_1TVitalSigns.html"
grep -q 'virtual double&#160;</td><td class="memItemRight" valign="bottom"><a class="el" href="[^"]*">GetBMI</a> () const' "$vitals" ||
  fail "the reference does not show GetBMI as a plain accessor"
grep -q "Weight in pounds" "$vitals" || fail "the reference does not give the weight's unit"
grep -q "KindValue" "$vitals" && fail "the reference shows the attribute macros' expansion"

# What the host program shows of the sample practice: the doctor's patients, a patient's notes
# deciphered and the prescriptions with daily dose and expiry.
for expected in "Signed in: Helen Marsh" "Patients (3):" "Diaz, Carmen" "Keller, Bruno" "Turner, Alice" \
                "Chart of Carmen Diaz" "Annual review" "Asthma controlled, inhaler used twice a month." \
                "Salbutamol 100mcg: daily"; do
  expect "$expected" "$output"
done
grep -q "Osei" <<<"$output" && fail "the nurse's patient is listed for the doctor"

host=build/host/kestrovia-host
# A console host of the model reaches no window system: it loads neither Qt nor an X, D-Bus or GL
# library, directly or through ours.
windowing="$(ldd "$host" | grep -E 'libQt|libxcb|libX11|libdbus|libGL|libEGL|libxkb' || true)"
[ -z "$windowing" ] || fail "the console host loads a window system: $(echo $windowing)"
ldd "$host" | grep -q "libkestrovia-model.so.1 => $prefix/" || fail "the host does not load the prefix's model library"
note="$(echo demo-doctor | "$host" build/demo/Morvane.fdb hmarsh --patient Turner --add-note "Knee X-ray reviewed: no effusion.")"
expect "Added a note with its creation history" "$note"
expect "Note from kestrovia-host (" "$note"
expect "creation recorded): Knee X-ray reviewed: no effusion." "$note"
expect "Fit for knee arthroscopy." "$note"
expect "Lisinopril 10mg: daily 10 mg, expires 20" "$note"
# Read again by a new run: the note stays, stored enciphered.
expect "Knee X-ray reviewed" "$(echo demo-doctor | "$host" build/demo/Morvane.fdb hmarsh --patient Turner)"

# UTF-8 typed in is stored as Windows-1252 and shown again as typed; a character 1252 lacks is
# refused by name and nothing is added.
typed="Knie geröntgt – kein Erguss, 37,5 °C, Schmerz „gering“."
expect "): $typed" "$(echo demo-doctor | "$host" build/demo/Morvane.fdb hmarsh --patient Turner --add-note "$typed")"
set +e
notStorable="$(echo demo-doctor | "$host" build/demo/Morvane.fdb hmarsh --patient Turner --add-note "Wałęsa" 2>&1)"
code=$?
set -e
[ "$code" -eq 1 ] || fail "a note 1252 cannot hold ended with $code"
expect '"ł" (U+0142)' "$notStorable"
grep -qE "Wa.{0,4}sa" <<<"$(echo demo-doctor | "$host" build/demo/Morvane.fdb hmarsh --patient Turner)" &&
  fail "the refused note was stored"

set +e
refused="$(echo demo-nurse | "$host" build/demo/Morvane.fdb hmarsh 2>&1)"
code=$?
set -e
[ "$code" -eq 1 ] || fail "a wrong password ended with $code"
expect 'Sign-in refused for the login "hmarsh": unknown login or wrong password' "$refused"
grep -q "demo-nurse" <<<"$refused" && fail "the refusal shows the password"

# The version check of the package: a newer major version is not this package.
mkdir versioncheck
cat >versioncheck/CMakeLists.txt <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(VersionCheck LANGUAGES CXX)
find_package(Kestrovia 2.0 CONFIG QUIET)
if(Kestrovia_FOUND)
  message(FATAL_ERROR "Kestrovia 2.0 was accepted")
endif()
find_package(Kestrovia 1.0 CONFIG REQUIRED)
CMAKE
cmake -S versioncheck -B versioncheck/build -DCMAKE_PREFIX_PATH="$prefix" >/dev/null || fail "the version check failed"

# pkg-config gives what a plain compiler command needs.
cat >plain.cpp <<'CPP'
#include <iostream>
#include "Core/Model/People/SignIn.h"
#include "Core/Version.h"
int main() {
    std::cout << "Kestrovia " << KV_VERSION << (&kv::SignIn ? "" : "?") << "\n";
}
CPP
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
# shellcheck disable=SC2046
g++ -std=c++20 plain.cpp -o plain $(pkg-config --cflags --libs kestrovia) || fail "pkg-config's flags do not build a program"
# A program linked by hand finds the prefix's shared libraries as any other's: through the loader's path.
expect "Kestrovia " "$(LD_LIBRARY_PATH="$prefix/lib" ./plain)"
# Every installed header compiles on its own, without a warning, under the strict flags a host may
# use; the libraries it needs (Qt, OpenSSL) are the system's and not checked.
includes="$(pkg-config --cflags-only-I kestrovia | tr ' ' '\n' | grep -v '/include/Kestrovia$' |
            sed 's/^-I/-isystem /' | tr '\n' ' ')"
export KV_STRICT_FLAGS="-std=c++20 -fsyntax-only -fPIC -Wall -Wextra -Wshadow -Wconversion -pedantic -Werror -I$prefix/include/Kestrovia $includes"
# The example itself builds without a warning under them too.
cmake -S examples/host -B strict-host -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS=-Werror >/dev/null
cmake --build strict-host >/dev/null || fail "the example warns under its strict flags"
# shellcheck disable=SC2016
(cd "$prefix/include/Kestrovia" && find . -name '*.h' -printf '%P\n' | sort) |
  xargs -P "$(nproc)" -I{} sh -c 'printf "#include \"%s\"\n" "$1" | g++ $KV_STRICT_FLAGS -x c++ - 2>&1 >/dev/null |
    sed "s|^|$1: |"' sh {} >strict.log
[ ! -s strict.log ] || { head -n 60 strict.log; fail "installed headers warn under strict flags: $(grep -c 'warning\|error' strict.log) lines"; }
echo "host example passed"
