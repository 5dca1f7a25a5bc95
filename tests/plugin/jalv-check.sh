#!/usr/bin/env bash
# The LV2 bundle in a second, independent host: jalv on a JACK server with the
# dummy driver (no sound card). Loads the plug-in by URI, lists its controls,
# applies its Init preset, plays clicks through it for one second of audio,
# turns its dry and wet levels off from jalv's console while it runs (the
# output goes silent) and quits. Every step waits for its answer, for at most $timeout_s seconds.
# usage: jalv-check.sh LV2_BUNDLE_DIR PLUGIN_URI
set -euo pipefail
bundle_dir="$1"
uri="$2"
timeout_s=30

host_name=jalv
source "$(dirname "$0")/host-check-lib.sh"
start_jack tarvex-check

# jalv reads commands from a pipe kept open on fd 3; its output, line by line,
# goes to a file that each step searches from the step's command on.
mkfifo "$work/in"
LV2_PATH="$(dirname "$bundle_dir")" stdbuf -oL -eL jalv -n tarvex-check "$uri" <"$work/in" >"$work/out" 2>&1 &
host_pid=$!
pids+=("$host_pid")
exec 3>"$work/in"

mark=0
send() {
  mark=$(stat -c %s "$work/out")
  echo "$1" >&3
}
since() { tail -c +$((mark + 1)) "$work/out"; }
said() { since | grep -q -- "$1"; }
# One line "symbol = value" per control: the 22 parameters in use (the
# reserved slots, the enable and the free-wheeling ports are not for show).
controls_listed() { [ "$(since | sed 's/^\(> \)*//' | awk '$2 == "=" { print $1 }' | sort -u | wc -l)" -ge 22 ]; }
control_is() { since | sed 's/^\(> \)*//' | grep -qx -- "$1 = $2"; }
ports_up() { jack_lsp | grep -q '^tarvex-check:audio_out_2$'; }

wait_for "plug-in loaded" said "^Plugin: *${uri}\$"
wait_for "audio ports" ports_up

send controls
wait_for "list of 22 controls" controls_listed
controls=$(since | sed 's/^\(> \)*//' | awk '$2 == "=" { print $1 }' | sort -u | wc -l)
[ "$controls" -eq 22 ] || fail "expected 22 controls, jalv shows ${controls}"
control_is dry_level 0.000000 || fail "no \"dry_level = 0.000000\" (the default) among the controls"

send presets
wait_for "Init preset in the list" said "${uri}:preset1 (Init)"
send "preset ${uri}:preset1"
wait_for "controls listed after the preset" controls_listed

# Clicks in; one second of the plug-in's output recorded (jack_rec returns
# once the graph has run that many frames).
jack_metro -b 240 -n tarvex-clicks >/dev/null 2>&1 3>&- &
pids+=($!)
clicks_up() { jack_lsp | grep -q '^tarvex-clicks:'; }
wait_for "click generator" clicks_up
click_port=$(jack_lsp | grep '^tarvex-clicks:' | head -1)
jack_connect "$click_port" tarvex-check:audio_in_1
jack_connect "$click_port" tarvex-check:audio_in_2
timeout "$timeout_s" jack_rec -f "$work/out.wav" -d 1 tarvex-check:audio_out_1 tarvex-check:audio_out_2 >/dev/null 2>&1 ||
  fail "no second of audio from the plug-in within ${timeout_s} s"
# 16-bit stereo at 48 kHz after the 44-byte header; some samples not zero.
[ "$(stat -c %s "$work/out.wav")" -ge $((44 + 48000 * 4)) ] || fail "the recording is short"
[ "$(tail -c +45 "$work/out.wav" | tr -d '\0' | wc -c)" -gt 0 ] || fail "the plug-in's output is silent"

# Dry and wet off, set at run time: the second half of the next second of
# output (past the gain ramps) is silent.
send "set dry_level -80"
send "set wet_level -80"
send controls
wait_for "the new levels among the controls" eval 'control_is dry_level -80.000000 && control_is wet_level -80.000000'
timeout "$timeout_s" jack_rec -f "$work/off.wav" -d 1 tarvex-check:audio_out_1 tarvex-check:audio_out_2 >/dev/null 2>&1 ||
  fail "no second of audio from the plug-in within ${timeout_s} s"
loudest=$(tail -c +$((45 + 24000 * 4)) "$work/off.wav" | od -An -v -td2 -w2 | awk '{ v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m + 0 }')
[ "$loudest" -eq 0 ] || fail "dry and wet set off at run time, yet the output reaches ${loudest} of 32767"

# End of input: jalv quits.
exec 3>&-
wait_for "jalv to quit" eval '! host_alive'
status=0
wait "$host_pid" || status=$?
[ "$status" -eq 0 ] || fail "jalv exited with status ${status}"

echo "--- jalv's output:"
cat "$work/out"
# Errors as jalv, lilv and the loader report them, and crashes.
if grep -En '^(> )*(error|ERROR)[: ]|[Ee]rror: |Segmentation fault|Aborted|core dumped|cannot open shared object' "$work/out"; then
  echo "FAIL: jalv reported an error"
  exit 1
fi
echo "OK: jalv ran ${uri} with ${controls} controls and played it"
