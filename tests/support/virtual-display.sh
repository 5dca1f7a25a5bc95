#!/usr/bin/env bash
# A virtual X server of its own for a check: all of editor_display_tests'
# cases in a ctest run (a test fixture, rather than one server per case: each
# start costs about a second of processor time; the cases take turns on it),
# and the LV2 UI check in a real host.
#   virtual-display.sh start FOLDER   starts Xvfb; FOLDER/display gets its number,
#                                     FOLDER/pid its process
#   virtual-display.sh stop FOLDER    stops it
set -euo pipefail
action="$1"
folder="$2"
mkdir -p "$folder"

stop() {
  if [ -s "$folder/pid" ]; then
    kill "$(cat "$folder/pid")" 2>/dev/null || true
  fi
  rm -f "$folder/pid" "$folder/display"
}

case "$action" in
  stop) stop ;;
  start)
    stop
    # Never display 0 (JUCE connects a program without DISPLAY there); the
    # same range the test program takes for a server of its own.
    first=$((100 + $$ % 800))
    for display in $(seq "$first" $((first + 15))); do
      # Xvfb writes the number once it accepts connections, nothing when the
      # number is taken. Detached, so that ctest does not wait for it.
      : >"$folder/ready"
      setsid Xvfb ":$display" -displayfd 3 -screen 0 2560x1600x24 -nolisten tcp -noreset \
        3>"$folder/ready" </dev/null >/dev/null 2>&1 &
      pid=$!
      for _ in $(seq 200); do
        [ -s "$folder/ready" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
      if [ -s "$folder/ready" ]; then
        echo "$pid" >"$folder/pid"
        echo "$display" >"$folder/display"
        rm -f "$folder/ready"
        echo "Xvfb on :$display"
        exit 0
      fi
      kill "$pid" 2>/dev/null || true
    done
    rm -f "$folder/ready"
    echo "Xvfb did not start: install it with tools/setup-debian.sh (Debian's xvfb)" >&2
    exit 1 ;;
  *) echo "usage: $0 start|stop FOLDER" >&2; exit 2 ;;
esac
