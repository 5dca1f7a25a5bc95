#!/usr/bin/env bash
# The main job. Until the offline render host exists it builds everything and
# runs the benchmarks of the numeric libraries.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exec "$root/tools/bench.sh" "$@"
