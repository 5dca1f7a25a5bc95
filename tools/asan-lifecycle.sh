#!/usr/bin/env bash
# Builds the plug-in binaries and the lifecycle tests with AddressSanitizer
# (in build-asan/) and runs those tests: instances created and destroyed in
# varied orders and threads, with work pending, and the plug-in libraries
# unloaded and loaded again. Run by tools/test.sh. With --configure-only it
# configures build-asan/ and stops.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
export CCACHE_BASEDIR="$root" CCACHE_SLOPPINESS=pch_defines,time_macros CCACHE_DEPEND=1
configure() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
    -DTARVEX_ASAN=ON -DTARVEX_WERROR=ON -DTARVEX_UNITY_BUILD=ON -DTARVEX_BUILD_BENCH=OFF >/dev/null
}
asan_on() { grep -q '^TARVEX_ASAN:BOOL=ON$' build-asan/CMakeCache.txt; }
configure
# A folder configured before with another compiler has its cache wiped, and
# the options given with it: configure once more, and never run unchecked.
asan_on || configure
asan_on || { echo "build-asan/ is not an AddressSanitizer build" >&2; exit 1; }
[ "${1:-}" = --configure-only ] && exit 0
cmake --build build-asan -j"$(nproc)" --target plugin_lifecycle_tests processor_lifecycle_tests
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1}"
export LSAN_OPTIONS="suppressions=$root/tests/plugin/lsan-host.supp"
ctest --test-dir build-asan --output-on-failure -j2 --timeout 600 -R Lifecycle
