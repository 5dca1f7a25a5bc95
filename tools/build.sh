#!/usr/bin/env bash
# Configures and builds (Release, Ninja). Arguments after the kind go to
# cmake --build (e.g. --target core_tests). Warnings in our own code are errors.
# Both compilers compile our libraries and test programs in unity batches
# (cmake/HvkUnity.cmake); clang's JUCE headers are precompiled besides.
#   tools/build.sh [...]          g++: everything, into build/
#   tools/build.sh --clang [...]  clang: everything but the benchmarks and the plug-in
#                                 binaries (with their host tests), into build-clang/
#   tools/build.sh --fuzz [...]   clang with AddressSanitizer, UndefinedBehaviorSanitizer
#                                 and libFuzzer: the fuzzers alone, into build-fuzz/
#   tools/build.sh [KIND] --configure-only   configures the tree and builds nothing
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
"$root/tools/setup-debian.sh"
# Depend mode: a miss compiles without first running the preprocessor to
# look the result up (the cache then keys on the compiler's own list of
# the headers read); on a fresh machine every compile is a miss.
export CCACHE_BASEDIR="$root" CCACHE_SLOPPINESS=pch_defines,time_macros CCACHE_DEPEND=1

kind=gcc
case "${1:-}" in
  --clang | --fuzz) kind="${1#--}"; shift ;;
esac
configure_only=false
if [ "${1:-}" = --configure-only ]; then
  configure_only=true
  shift
fi

case "$kind" in
  gcc)
    dir=build
    options=(-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DTARVEX_UNITY_BUILD=ON) ;;
  clang)
    dir=build-clang
    options=(-DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 -DTARVEX_BUILD_BENCH=OFF
             -DTARVEX_BUILD_PLUGIN=OFF -DTARVEX_UNITY_BUILD=ON) ;;
  fuzz)
    dir=build-fuzz
    options=(-DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 -DTARVEX_FUZZ=ON
             -DTARVEX_BUILD_TESTS=OFF -DTARVEX_BUILD_BENCH=OFF -DTARVEX_BUILD_PLUGIN=OFF -DTARVEX_UNITY_BUILD=ON) ;;
esac

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVEX_WERROR=ON "${options[@]}"
"$configure_only" && exit 0
cmake --build "$dir" -j"$(nproc)" "$@"
