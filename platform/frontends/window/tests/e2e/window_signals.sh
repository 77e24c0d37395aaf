#!/usr/bin/env bash
# window_signals.sh VESKAN EXAMPLES
#
# SIGINT, SIGTERM and SIGHUP end the window front end as they end any desktop
# program: at once, the window gone, the shell's status 128 + the signal's
# number.  Sent on the form and on the matrix screen.  Exit status 77
# (skipped) without the X tools.
set -uo pipefail
# Job control: a background job of a script would otherwise start with SIGINT
# ignored, which no user's program has.
set -m

veskan=$(realpath "$1") examples=$(realpath "$2")

if [[ -z ${VESKAN_SIGNALS_ON_DISPLAY:-} ]]; then
  for tool in xvfb-run xdotool; do
    if ! command -v "$tool" >/dev/null; then
      echo "skipped: $tool is not installed (packages xvfb, xdotool)"
      exit 77
    fi
  done
  # Other programs may take the display number xvfb-run picked before its
  # server is up; only then is the run tried again.
  started=$(mktemp)
  for attempt in 1 2 3; do
    VESKAN_SIGNALS_ON_DISPLAY=$started xvfb-run -a -s "-screen 0 1600x1200x24" bash "$0" "$@"
    status=$?
    if [[ -s $started || $attempt == 3 ]]; then
      rm -f "$started"
      exit "$status"
    fi
    echo "the virtual display did not start (attempt $attempt); trying again"
    sleep 1
  done
fi
echo started >"$VESKAN_SIGNALS_ON_DISPLAY"

work=$(mktemp -d)
pid=
cleanup() {
  [[ -n $pid ]] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*"
  [[ -f $work/stderr.txt ]] && cat "$work/stderr.txt"
  exit 1
}

# Starts the program and waits for its window; the arguments go to it.
open_window() {
  cd "$examples" || exit 1
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    "$veskan" --ui=window "$@" </dev/null >/dev/null 2>"$work/stderr.txt" &
  pid=$!
  cd - >/dev/null || exit 1
  window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" | head -n 1)
  [[ -n $window ]] || fail "no window appeared"
  xdotool windowfocus --sync "$window"
}

on_form() {
  open_window
  xdotool key Return
  sleep 0.3
}

on_matrix() {
  open_window rest1.asc rest2.asc 400 1020.loc
  xdotool key Return F10
  sleep 1
}

for place in on_form on_matrix; do
  for entry in INT:2 TERM:15 HUP:1; do
    name=${entry%:*} number=${entry#*:}
    "$place"
    kill -"$name" "$pid"
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "SIG$name $place: the program still runs"
    wait "$pid" 2>/dev/null
    status=$?
    [[ $status == $((128 + number)) ]] || fail "SIG$name $place: status $status, expected $((128 + number))"
    [[ -z $(xdotool search --onlyvisible --name '^VESKAN$' 2>/dev/null) ]] || fail "SIG$name $place: the window stayed"
    pid=
    echo "SIG$name $place: status $status, window gone"
  done
done
exit 0
