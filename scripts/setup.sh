#!/usr/bin/env bash
# Installs the Debian packages the build, the programs and the tests need; only what is missing.
set -euo pipefail
packages=(
  build-essential cmake pkg-config ccache mold
  firebird3.0-server-core libfbclient2 firebird-dev firebird3.0-utils
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev
  libxcb1-dev libxcb-icccm4-dev libxcb-randr0-dev libx11-dev libxrandr-dev
  libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth openbox x11-utils fonts-dejavu-core xdg-utils
  doxygen
  # The viewer's PDF export test reads the written PDF back (pdftotext, pdfinfo).
  poppler-utils
  # The Debian packages' test: CPack finds the programs' libraries with file and dpkg-shlibdeps.
  file dpkg-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
