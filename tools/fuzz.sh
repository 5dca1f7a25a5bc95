#!/usr/bin/env bash
# Runs the fuzzers on the committed corpus (tests/fuzz/corpus/<target>/),
# building them first (tools/build.sh --fuzz).
#   tools/fuzz.sh [SECONDS] [TARGET...]
# Each target runs SECONDS (default 60), as many at once as there are cores.
# An input taking over a second is a hang; ten seconds for the targets that
# open and paint the editor on every input (a few per second when the
# machine is quiet, far fewer on a loaded two-core one). New inputs are kept in
# build-fuzz/corpus/<target>/; an input that fails is written to
# build-fuzz/findings/<target>/ and fails the script: add it to the committed
# corpus (every input there runs in fuzz_corpus_tests) once it is mended.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(host_state preset_file state_attribute colour_scheme audio_input)

"$root/tools/build.sh" --fuzz $(printf -- '--target fuzz_%s ' "${targets[@]}")

out="$root/build-fuzz"
# The fuzzers run the numeric build the processor picks, the only one the
# fuzzing build instruments: none is forced.
unset HVVL_ISA HVFFT_ISA
run() {
  local target="$1"
  mkdir -p "$out/corpus/$target" "$out/findings/$target"
  local hang=1
  case "$target" in host_state | preset_file | state_attribute) hang=10 ;; esac
  # Leaks: JUCE keeps caches and its initialiser for the life of the process,
  # so neither libFuzzer nor LeakSanitizer at exit looks for them.
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$out/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout="$hang" -rss_limit_mb=3072 \
    -detect_leaks=0 -print_final_stats=1 -artifact_prefix="$out/findings/$target/" \
    "$out/corpus/$target" "$root/tests/fuzz/corpus/$target" > "$out/findings/$target.log" 2>&1
}

pids=()
names=()
status=0
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do sleep 1; done
  run "$target" &
  pids+=($!)
  names+=("$target")
done
for i in "${!pids[@]}"; do
  target="${names[$i]}"
  if wait "${pids[$i]}"; then
    runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/findings/$target.log" | grep -o '[0-9]*$' || echo '?')"
    echo "fuzz_$target: no failure in $seconds s ($runs inputs)"
  else
    status=1
    echo "fuzz_$target FAILED; its log: $out/findings/$target.log" >&2
    grep -E 'ERROR|SUMMARY|Test unit written' "$out/findings/$target.log" >&2 || tail -20 "$out/findings/$target.log" >&2
  fi
done
exit $status
