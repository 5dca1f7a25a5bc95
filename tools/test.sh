#!/usr/bin/env bash
# Builds everything and runs the whole test suite.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/build.sh"
cd "$root/build"
ctest --output-on-failure -j"$(nproc)" --timeout 900
# Instances created and destroyed the ways hosts do it, under AddressSanitizer.
"$root/tools/asan-lifecycle.sh"
