#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need,
# when any is missing. Safe to run again.
set -euo pipefail
packages=(
  g++ cmake make pkg-config
  clang libclang-rt-14-dev dpkg-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libfreetype-dev libfontconfig-dev libpng-dev
  libcairo2-dev libqhull-dev
  libbiosig-dev libedf-dev libsamplerate0-dev libmatio-dev
  python3-dev pybind11-dev python3-numpy python3-pandas python3-scipy
  qt6-base-dev
  fonts-liberation fonts-ipafont-gothic
  xvfb xauth imagemagick
  time
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
