#!/usr/bin/env bash
# The bundle's Turtle against the LV2 schemas (Debian's lv2-dev): sord_validate
# must find no error and no warning in it.
# usage: lv2-validate.sh LV2_BUNDLE_DIR
set -euo pipefail
bundle="$1"
# Only the schemas and the specifications' own bundles: plug-ins installed
# beside them are not ours to validate.
schemas=()
for dir in /usr/lib/lv2/*.lv2; do
  if [ "$(basename "$dir")" = schemas.lv2 ] || grep -qE 'lv2:Specification|owl:Ontology' "$dir/manifest.ttl" 2>/dev/null; then
    schemas+=("$dir"/*.ttl)
  fi
done
out="$(sord_validate "${schemas[@]}" "$bundle"/*.ttl 2>&1)" || true
echo "$out"
problems=$(grep -ciE '^(error|warning)' <<<"$out" || true)
if [ "$problems" -ne 0 ]; then
  echo "FAIL: ${problems} errors and warnings in ${bundle}"
  exit 1
fi
echo "OK: ${bundle} validates against the LV2 schemas"
