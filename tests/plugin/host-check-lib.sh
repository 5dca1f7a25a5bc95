# Shared by the checks that run the LV2 bundle in a real host (jalv-check.sh,
# lv2-ui-check.sh); sourced after `set -euo pipefail`. The caller sets
# host_name (for messages) and, once the host runs, host_pid; timeout_s bounds
# every wait. Everything started goes into pids and is stopped on exit.
work="$(mktemp -d)"
pids=()
cleanup() {
  exec 3>&- 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  # A JACK server can linger on its way down on a busy machine: a few seconds,
  # then it is forced, so the check never outlives its answer.
  local tries=50 left
  while ((tries-- > 0)); do
    left=0
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && left=1; done
    ((left)) || break
    sleep 0.1
  done
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- ${host_name}'s output:"
  cat "$work/out" 2>/dev/null || true
  exit 1
}

host_alive() { kill -0 "$host_pid" 2>/dev/null; }

# wait_for WHAT CONDITION...: runs the condition until it holds; fails when the
# host exits first or the time is up.
wait_for() {
  local what="$1" deadline=$((SECONDS + timeout_s))
  shift
  until "$@"; do
    if [ -n "${host_pid:-}" ] && ! host_alive; then
      fail "${host_name} exited while waiting for ${what}"
    fi
    ((SECONDS < deadline)) || fail "no ${what} within ${timeout_s} s"
    sleep 0.05
  done
}

# start_jack NAME: a JACK server of the check's own with the dummy driver (no
# sound card).
start_jack() {
  export JACK_NO_AUDIO_RESERVATION=1
  export JACK_DEFAULT_SERVER="$1-$$"
  jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$work/jackd" 2>&1 &
  pids+=($!)
  jack_up() { jack_lsp >/dev/null 2>&1; }
  wait_for "JACK server" jack_up
}
