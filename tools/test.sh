#!/usr/bin/env bash
# Builds everything and runs the whole test suite, then checks that every
# numeric build this processor runs was tested.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/build.sh"
cd "$root/build"
ctest --output-on-failure -j"$(nproc)" --timeout 900 --output-junit "$root/build/ctest-results.xml"
# Every numeric build this processor runs must have been tested.
"$root/tools/check-builds-tested.sh" "$root/build/ctest-results.xml"
