#!/usr/bin/env bash
# Fails when this processor runs a numeric build whose tests did not run:
# none of them ran, or some were skipped for want of the build, or were
# registered disabled. A test belongs to a build by its name: "<build>/..."
# (the forced-build runs) or ".../<build>" (the tests run once per build).
# The processor's builds come from the kernel's CPU flags, not from the
# build tree, so a tree configured elsewhere cannot hide a build.
# Usage: tools/check-builds-tested.sh <JUnit file written by ctest>
set -euo pipefail
junit="$1"

flags=" $(grep -m1 '^flags' /proc/cpuinfo 2>/dev/null | cut -d: -f2) "
has() {
  for f in "$@"; do
    [[ "$flags" == *" $f "* ]] || return 1
  done
}
builds=(sse2)
has avx2 fma bmi2 && builds+=(avx2)
has avx2 fma bmi2 avx512f avx512dq avx512bw avx512vl && builds+=(avx512)

status=0
for b in "${builds[@]}"; do
  read -r ran missed < <(awk -v build="$b" '
    BEGIN { RS = "<testcase "; ran = 0; missed = 0 }
    NR > 1 {
      if (! match ($0, /name="[^"]*"/))
        next
      name = substr ($0, RSTART + 6, RLENGTH - 7)
      sub (/  #.*/, "", name)
      if (index (name, build "/") != 1 && substr (name, length (name) - length (build)) != "/" build)
        next
      if ($0 ~ /status="disabled"/ || $0 ~ /is not supported by this CPU/) {
        missed++
        print "  not run: " name > "/dev/stderr"
      } else if ($0 ~ /status="run"/)
        ran++
    }
    END { print ran, missed }' "$junit")
  if [ "$ran" -eq 0 ] && [ "$missed" -eq 0 ]; then
    echo "This processor runs the $b build, but no test of it ran." >&2
    status=1
  elif [ "$missed" -ne 0 ]; then
    echo "This processor runs the $b build, but $missed of its tests did not run ($ran ran)." >&2
    status=1
  else
    echo "$b build: $ran tests ran."
  fi
done
exit $status
