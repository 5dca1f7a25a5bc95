#!/usr/bin/env bash
# Builds everything and runs every benchmark program (extra arguments go to
# each program, e.g. --benchmark_filter=Fft).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/build.sh"
for b in "$root"/build/bench/*/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
