#!/usr/bin/env bash
# Builds everything and runs all tests, with both compilers:
#  1. g++ (build/): every target, the whole test suite, and a check that
#     every numeric build this processor runs was tested.
#  2. g++ with AddressSanitizer (build-asan/): instances created and
#     destroyed the ways hosts do it (tools/asan-lifecycle.sh; only the code
#     that builds and tears down instances is instrumented, the rest comes
#     from the compiler cache of step 1).
#  3. clang (build-clang/): as step 1, less the plug-in binaries and their
#     host tests (the code in them is our layers, built and tested here too;
#     on a fresh two-core machine they would cost the run ~10 minutes).
#  4. The same output bits from both: the FFT library's transforms, and a
#     render through the processor with each build of the numeric libraries.
#  5. The fuzzers (build-fuzz/, clang with the sanitizers): a short run each
#     on the committed corpus (FUZZ_SECONDS, default 60).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
phase() { echo; echo "== $* ($(date +%T))"; }

# The other trees are configured while the g++ tree builds, at the lowest
# priority: a configure keeps one core busy for about twenty seconds, which
# on a two-core machine left the other idle three times over. Each step
# configures its tree again (a few seconds when nothing changed), so a
# failure shows there, in its own phase.
configuring=()
for step in "tools/build.sh --clang --configure-only" "tools/build.sh --fuzz --configure-only" \
            "tools/asan-lifecycle.sh --configure-only"; do
  nice -n 19 $step > /dev/null 2>&1 &
  configuring+=($!)
done

for kind in gcc clang; do
  dir=build
  [ "$kind" = clang ] && dir=build-clang
  phase "$kind: build"
  if [ "$kind" = clang ]; then tools/build.sh --clang; else tools/build.sh; fi
  if [ "$kind" = gcc ]; then
    for pid in "${configuring[@]}"; do
      wait "$pid" || true
    done
  fi
  phase "$kind: tests"
  (cd "$dir" && ctest --output-on-failure -j"$(nproc)" --timeout 900 --output-junit "$root/$dir/ctest-results.xml")
  tools/check-builds-tested.sh "$root/$dir/ctest-results.xml" "$root/$dir/tests/isa_builds"
  if [ "$kind" = gcc ]; then
    phase "g++ with AddressSanitizer: instance lifecycle"
    tools/asan-lifecycle.sh
  fi
done

phase "g++ and clang: the same bits"
# The FFT library's transforms, and a render through the whole processor
# with each build of the numeric libraries (those this CPU lacks fall back).
compare="$root/build/compare"
mkdir -p "$compare"
for kind in gcc clang; do
  dir=build
  [ "$kind" = clang ] && dir=build-clang
  "$dir/tests/fft_digest" > "$compare/$kind.txt"
  for isa in sse2 avx2 avx512; do
    HVVL_ISA=$isa HVFFT_ISA=$isa "$dir/tests/render_digest" | sed "s/^/$isa /" >> "$compare/$kind.txt"
  done
done
diff "$compare/gcc.txt" "$compare/clang.txt" || { echo "g++ and clang builds give different bits" >&2; exit 1; }
echo "$(grep -c . "$compare/gcc.txt") digests, the same from both compilers"

phase "fuzzers: ${FUZZ_SECONDS:-60} s each"
tools/fuzz.sh "${FUZZ_SECONDS:-60}"
