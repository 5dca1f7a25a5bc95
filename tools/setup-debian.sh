#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine needs to build, test, fuzz and
# benchmark Tarvex: g++ and clang 19 (with its sanitizer and libFuzzer
# runtimes). Safe to run again; skipped when the packages are already there.
set -euo pipefail

packages=(
  g++ cmake ninja-build make pkg-config ccache clang-format
  clang-19 libclang-rt-19-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  juce-modules-source libboost-container-dev
  fontconfig-config fonts-dejavu-core fonts-dejavu-extra
  xvfb x11-utils
  libflac-dev libfftw3-dev libsoxr-dev libzita-convolver-dev
  jalv jackd2
  liblilv-dev lv2-dev sordi lilv-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
