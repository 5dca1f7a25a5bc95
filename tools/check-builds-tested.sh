#!/usr/bin/env bash
# Names every numeric build and whether its tests ran, and fails when this
# processor runs a build whose tests did not: none of them ran, or some were
# skipped for want of the build, or were registered disabled. A test belongs
# to a build by its name: "<build>/..." (the forced-build runs) or
# ".../<build>" (the tests run once per build). Which builds this processor
# runs comes from the libraries' own selection code (the isa_builds program),
# run here, so a tree configured elsewhere cannot hide a build.
# Usage: tools/check-builds-tested.sh <JUnit file written by ctest> <isa_builds program>
set -euo pipefail
junit="$1"
isa_builds="$2"

status=0
while read -r b runs; do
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
        if (runs == "runs")
          print "  not run: " name > "/dev/stderr"
      } else if ($0 ~ /status="run"/)
        ran++
    }
    END { print ran, missed }' runs="$runs" "$junit")
  if [ "$runs" != runs ]; then
    echo "$b build: not tested: this processor cannot run it ($missed tests registered for it did not run)."
  elif [ "$ran" -eq 0 ] && [ "$missed" -eq 0 ]; then
    echo "This processor runs the $b build, but no test of it ran." >&2
    status=1
  elif [ "$missed" -ne 0 ]; then
    echo "This processor runs the $b build, but $missed of its tests did not run ($ran ran)." >&2
    status=1
  else
    echo "$b build: $ran tests ran."
  fi
done < <("$isa_builds")
exit $status
