#!/usr/bin/env bash
# The LV2 bundle in a second, independent host: jalv on a JACK server with the
# dummy driver (no sound card). Loads the plug-in by URI, lists its controls,
# applies its Init preset, runs audio for a while and quits.
# usage: jalv-check.sh LV2_BUNDLE_DIR PLUGIN_URI
set -euo pipefail
bundle_dir="$1"
uri="$2"

export JACK_NO_AUDIO_RESERVATION=1
export JACK_DEFAULT_SERVER="tarvex-check-$$"
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >/dev/null 2>&1 &
jackd_pid=$!
trap 'kill "$jackd_pid" 2>/dev/null; wait "$jackd_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  jack_lsp >/dev/null 2>&1 && break || sleep 0.1
done

out=$( (echo controls; sleep 1; echo presets; sleep 0.5; echo "preset ${uri}:preset1"; sleep 2) |
       LV2_PATH="$(dirname "$bundle_dir")" timeout 60 jalv -n tarvex-check "$uri" 2>&1) || {
  echo "jalv failed:"; echo "$out"; exit 1; }
echo "$out"

# One line "symbol = value" per control (listed again after the preset).
controls=$(sed 's/^\(> \)*//' <<<"$out" | awk '$2 == "=" { print $1 }' | sort -u | wc -l)
if ! grep -q "^Plugin: *${uri}\$" <<<"$out"; then
  echo "FAIL: jalv did not load ${uri}"; exit 1
fi
if [ "$controls" -ne 32 ]; then
  echo "FAIL: expected 32 controls, jalv shows ${controls}"; exit 1
fi
if grep -qi 'error' <<<"$out"; then
  echo "FAIL: jalv reported an error"; exit 1
fi
echo "OK: jalv ran ${uri} with ${controls} controls"
