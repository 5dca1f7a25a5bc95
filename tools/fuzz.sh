#!/usr/bin/env bash
# Runs the fuzzers on the committed corpus (tests/fuzz/corpus/<target>/),
# building them first (tools/build.sh --fuzz).
#   tools/fuzz.sh [SECONDS] [TARGET...]
# Each target runs SECONDS (default 60), spread over the cores so that they
# all stay busy: with more targets than cores, one target may run in two
# parts, one after the other, the second going on from the first's inputs.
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
# The quick targets in the middle, where two cores cut one in two: a part
# starts the target again, its editor and corpus replay included.
[ ${#targets[@]} -eq 0 ] && targets=(host_state preset_file colour_scheme state_attribute audio_input)

"$root/tools/build.sh" --fuzz $(printf -- '--target fuzz_%s ' "${targets[@]}")

out="$root/build-fuzz"
# The fuzzers run the numeric build the processor picks, the only one the
# fuzzing build instruments: none is forced.
unset HVVL_ISA HVFFT_ISA
run() {
  local target="$1" time="$2"
  mkdir -p "$out/corpus/$target" "$out/findings/$target"
  local hang=1
  case "$target" in host_state | preset_file | state_attribute) hang=10 ;; esac
  # Leaks: JUCE keeps caches and its initialiser for the life of the process,
  # so neither libFuzzer nor LeakSanitizer at exit looks for them.
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$out/tests/fuzz/fuzz_$target" -max_total_time="$time" -timeout="$hang" -rss_limit_mb=3072 \
    -detect_leaks=0 -print_final_stats=1 -artifact_prefix="$out/findings/$target/" \
    "$out/corpus/$target" "$root/tests/fuzz/corpus/$target" >> "$out/findings/$target.log" 2>&1 \
    || { echo "$target" >> "$out/findings/failed"; return 1; }
}

# The targets' seconds laid end to end and cut into one stretch per core
# (none shorter than SECONDS): a target cut in two runs the end of one
# stretch and the start of the next, never both at once.
cores="$(nproc)"
count=${#targets[@]}
stretch=$(((count * seconds + cores - 1) / cores))
[ "$stretch" -lt "$seconds" ] && stretch="$seconds"
plans=()
plan=""
left="$stretch"
for target in "${targets[@]}"; do
  need="$seconds"
  while [ "$need" -gt 0 ]; do
    if [ "$left" -eq 0 ]; then
      plans+=("$plan")
      plan=""
      left="$stretch"
    fi
    piece=$((need < left ? need : left))
    plan+="$target:$piece "
    need=$((need - piece))
    left=$((left - piece))
  done
done
plans+=("$plan")

rm -f "$out/findings/failed"
mkdir -p "$out/findings"
for target in "${targets[@]}"; do
  : > "$out/findings/$target.log"
done
pids=()
for plan in "${plans[@]}"; do
  (
    status=0
    for piece in $plan; do
      run "${piece%%:*}" "${piece##*:}" || status=1
    done
    exit $status
  ) &
  pids+=($!)
done
for pid in "${pids[@]}"; do
  wait "$pid" || true
done

status=0
for target in "${targets[@]}"; do
  if grep -qx "$target" "$out/findings/failed" 2>/dev/null; then
    status=1
    echo "fuzz_$target FAILED; its log: $out/findings/$target.log" >&2
    grep -E 'ERROR|SUMMARY|Test unit written' "$out/findings/$target.log" >&2 || tail -20 "$out/findings/$target.log" >&2
  else
    runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/findings/$target.log" | grep -o '[0-9]*$' | awk '{ n += $1 } END { print NR ? n : "?" }')"
    echo "fuzz_$target: no failure in $seconds s ($runs inputs)"
  fi
done
exit $status
