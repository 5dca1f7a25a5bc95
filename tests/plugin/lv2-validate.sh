#!/usr/bin/env bash
# The bundle's Turtle against the LV2 schemas (Debian's lv2-dev): sord_validate
# must find no error and no warning in it.
# usage: lv2-validate.sh LV2_BUNDLE_DIR
set -euo pipefail
bundle="$1"
schemas=(/usr/lib/lv2/*.lv2/*.ttl)
out="$(sord_validate "${schemas[@]}" "$bundle"/*.ttl 2>&1)" || true
echo "$out"
problems=$(grep -ciE '^(error|warning)' <<<"$out" || true)
if [ "$problems" -ne 0 ]; then
  echo "FAIL: ${problems} errors and warnings in ${bundle}"
  exit 1
fi
echo "OK: ${bundle} validates against the LV2 schemas"
