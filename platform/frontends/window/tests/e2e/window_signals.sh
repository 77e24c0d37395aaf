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

display_tools="xdotool"
source "$(dirname "$0")/virtual_display.sh"
run_on_virtual_display "$0" "$@"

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
  window=$(timeout 60 xdotool search --sync --onlyvisible --pid "$pid" | head -n 1)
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
    for _ in $(seq 300); do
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
