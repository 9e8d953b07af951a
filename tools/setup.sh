#!/usr/bin/env bash
# Installs the Debian packages that are missing, for one of two uses:
#   tools/setup.sh run    what `make run` needs: the compiler and CMake, the
#                         libraries the program links, Qt6 for the desktop,
#                         and the fonts the windows and charts draw with
#   tools/setup.sh test   all of that, and what only the tests and the
#                         developer tools use: GoogleTest/GoogleMock and
#                         Google Benchmark, clang and its runtimes (the fuzz
#                         build), dpkg-dev (the .deb test's dpkg-shlibdeps),
#                         Xvfb/xauth and ImageMagick (tools/screenshots.sh,
#                         tools/pictures.sh), GNU time (tools/memory.sh), and
#                         Python's development files, pybind11, numpy,
#                         pandas, SciPy and pytest (the Python module, its
#                         tests and the numpy peer of its benchmark)
# With no argument it installs the test set. Safe to run again.
set -euo pipefail
run_packages=(
  g++ cmake make pkg-config
  libfreetype-dev libfontconfig-dev libpng-dev
  libcairo2-dev libqhull-dev libdeflate-dev
  libbiosig-dev libedf-dev libsoxr-dev libmatio-dev nlohmann-json3-dev
  qt6-base-dev
  fonts-liberation fonts-ipafont-gothic
)
test_packages=(
  clang libclang-rt-14-dev dpkg-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth imagemagick
  time
  python3-dev pybind11-dev python3-numpy python3-pandas python3-scipy python3-pytest
)
case "${1:-test}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  list-run) printf '%s\n' "${run_packages[@]}"; exit 0 ;;
  list-test) printf '%s\n' "${run_packages[@]}" "${test_packages[@]}"; exit 0 ;;
  *) echo "usage: tools/setup.sh [run|test|list-run|list-test]" >&2; exit 2 ;;
esac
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
