#!/usr/bin/env bash
# Formats every C++ source of the tree with Debian's clang-format and the
# project's .clang-format. With --check, changes nothing and fails (naming
# the files) when a file is not formatted.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
formatter="${CLANG_FORMAT:-clang-format}"
mode=(-i)
[ "${1:-}" = "--check" ] && mode=(--dry-run -Werror)

# .inc files are C++ fragments; the extension alone does not say so.
status=0
git ls-files -z '*.cpp' '*.h' | xargs -0 -r -P "$(nproc)" -n 16 "$formatter" --style=file "${mode[@]}" || status=1
for f in $(git ls-files '*.inc'); do
  if [ "${mode[0]}" = "-i" ]; then
    "$formatter" --style=file --assume-filename="${f%.inc}.h" < "$f" > "$f.formatted" && mv "$f.formatted" "$f"
  else
    "$formatter" --style=file --assume-filename="${f%.inc}.h" --dry-run -Werror < "$f" || status=1
  fi
done
if [ $status -ne 0 ]; then
  echo "Some files are not formatted: run tools/format.sh" >&2
fi
exit $status
