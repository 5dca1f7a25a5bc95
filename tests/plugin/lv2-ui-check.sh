#!/usr/bin/env bash
# The plug-in's editor as its LV2 UI in a real host: jalv's GTK host on a
# virtual display (Xvfb) and a JACK server with the dummy driver. The host
# must pick the plug-in's own UI, embed the editor's window at the editor's
# size, run it, and quit cleanly when asked to.
# usage: lv2-ui-check.sh LV2_BUNDLE_DIR PLUGIN_URI
set -euo pipefail
bundle_dir="$1"
uri="$2"
timeout_s=30

host_name="the host"
source "$(dirname "$0")/host-check-lib.sh"

# A display of our own (never display 0, where JUCE connects a program
# without DISPLAY).
display_tool="$(dirname "$0")/../support/virtual-display.sh"
"$display_tool" start "$work/x" >/dev/null || fail "no virtual display (Xvfb) started"
pids+=("$(cat "$work/x/pid")")
display="$(cat "$work/x/display")"
export DISPLAY=":${display}"
display_up() { xwininfo -root >/dev/null 2>&1; }
wait_for "virtual display" display_up

start_jack tarvex-ui-check

LV2_PATH="$(dirname "$bundle_dir")" jalv.gtk3 -n tarvex-ui-check "$uri" >"$work/out" 2>&1 &
host_pid=$!
pids+=("$host_pid")

said() { grep -q -- "$1" "$work/out"; }
wait_for "the plug-in's UI chosen" said "^UI: *${uri}:UI\$"

# The editor's window, embedded: a window of at least 400 x 300 pixels that
# belongs to another X client than the host's top-level window.
editor_shown() {
  xwininfo -root -tree 2>/dev/null | awk '
    /"Tarvex": \("jalv.gtk3"/ { top = $1 }
    match($0, /[0-9]+x[0-9]+\+/) {
      split(substr($0, RSTART, RLENGTH - 1), size, "x")
      if (top != "" && substr($1, 1, 5) != substr(top, 1, 5) && size[1] >= 400 && size[2] >= 300) found = 1
    }
    END { exit found ? 0 : 1 }'
}
wait_for "editor window embedded in the host" editor_shown

# Asked to quit, the host closes the UI and the plug-in.
kill -TERM "$host_pid"
wait_for "the host to quit" eval '! kill -0 "$host_pid" 2>/dev/null'
status=0
wait "$host_pid" || status=$?
[ "$status" -eq 0 ] || fail "the host exited with status ${status}"
if grep -En '[Ee]rror: |Segmentation fault|Aborted|core dumped|cannot open shared object|failed to instantiate' "$work/out"; then
  fail "the host reported an error"
fi
echo "OK: the editor ran as the LV2 UI of ${uri} in jalv.gtk3"
