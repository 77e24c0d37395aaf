#!/usr/bin/env bash
# window_e2e.sh VESKAN PICTURE_CHECK EXAMPLES STEPS [ARGUMENT...]
#
# Runs the program in a window on a virtual X display, types STEPS into it
# with xdotool and checks, at each dump:NAME of STEPS, that the window shows
# what the headless front end dumped for the same keys.  F12 (the window's
# snapshot key, which the program never sees) must write a PNG of the screen
# of the last dump.  The ARGUMENTs go to both runs, which work in directories
# of their own where examples/ is the directory EXAMPLES.
# Exit status 77 (skipped) when the X tools are not installed.
set -uo pipefail

veskan=$1 check=$2 examples=$3 steps=$4
shift 4
arguments=("$@")

display_tools="xdotool import"
source "$(dirname "$0")/virtual_display.sh"
run_on_virtual_display "$0" "$veskan" "$check" "$examples" "$steps" "$@"

work=$(mktemp -d)
failures=$PWD/window_e2e_failures
rm -rf "$failures"
pid=
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*"
  mkdir -p "$failures"
  cp -r "$work"/. "$failures"/ 2>/dev/null
  echo "pictures and dumps kept in $failures"
  exit 1
}

# The X key name of a key script token.
xKey() {
  case $1 in
    Enter) echo Return ;; Esc) echo Escape ;; Bksp) echo BackSpace ;; Space) echo space ;;
    PgUp) echo Prior ;; PgDn) echo Next ;; Ins) echo Insert ;; Del) echo Delete ;;
    Plus) echo KP_Add ;; Minus) echo KP_Subtract ;;
    Ctrl+*) echo "ctrl+${1#Ctrl+}" ;;
    .) echo period ;;
    *) echo "$1" ;;
  esac
}

read -r -a tokens <<<"$steps"
# The headless run sees every key except the window's own.
headlessKeys=()
for token in "${tokens[@]}"; do
  [[ $token == F12 ]] || headlessKeys+=("$token")
done
mkdir -p "$work/reference" "$work/window"
ln -s "$examples" "$work/reference/examples"
ln -s "$examples" "$work/window/examples"
(cd "$work/reference" && "$veskan" --ui=headless --dump-dir=. --keys="${headlessKeys[*]}" "${arguments[@]}" \
   >/dev/null 2>"$work/reference/stderr.txt")
headlessStatus=$?
[[ $headlessStatus == 0 ]] || fail "the headless run ended with status $headlessStatus: $(cat "$work/reference/stderr.txt")"

cd "$work/window" || exit 1
# Under the sanitizers the desktop's libraries (X11, D-Bus, the GL driver that
# SDL loads and unloads at run time) would count as leaks of ours; address and
# undefined-behaviour errors still stop the run, and leaks stay checked in the
# headless run above and in the unit tests.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
  "$veskan" --ui=window "${arguments[@]}" >/dev/null 2>"$work/window-stderr.txt" &
pid=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --pid "$pid" | head -n 1)
[[ -n $window ]] || fail "no window appeared: $(cat "$work/window-stderr.txt")"
xdotool windowfocus --sync "$window"

# Waits until the window shows the reference screen NAME.
expectScreen() {
  local name=$1 reference
  reference=$(ls "$work/reference/$name".{txt,png} 2>/dev/null | head -n 1)
  [[ -n $reference ]] || fail "the headless run wrote no dump $name"
  # Generous: on a loaded machine (the sanitizer build beside others) a
  # screen can take seconds to come; a wrong one still fails, only later.
  for _ in $(seq 150); do
    import -window "$window" "$work/capture-$name.png" 2>/dev/null &&
      "$check" "$work/capture-$name.png" "$reference" 2>"$work/check.txt" && return 0
    sleep 0.2
  done
  fail "the window does not show $name: $(cat "$work/check.txt")"
}

lastScreen=
for token in "${tokens[@]}"; do
  case $token in
    dump:*)
      lastScreen=${token#dump:}
      expectScreen "$lastScreen"
      ;;
    F12)
      # The report comes after the file is complete.
      saved=$(grep -c "screen saved as" "$work/window-stderr.txt")
      xdotool key F12
      for _ in $(seq 150); do
        (($(grep -c "screen saved as" "$work/window-stderr.txt") > saved)) && break
        sleep 0.1
      done
      snapshot=$(grep "screen saved as" "$work/window-stderr.txt" | tail -n 1 | sed 's/.*screen saved as //')
      [[ -n $snapshot && -f $snapshot ]] || fail "F12 saved no snapshot: $(cat "$work/window-stderr.txt")"
      [[ $snapshot =~ ^veskan-[0-9]{8}-[0-9]{6}(-[0-9]+)?\.png$ ]] || fail "the snapshot is named $snapshot"
      reference=$(ls "$work/reference/$lastScreen".{txt,png} 2>/dev/null | head -n 1)
      "$check" "$snapshot" "$reference" || fail "the snapshot does not show $lastScreen"
      mv "$snapshot" "$work/snapshot-$lastScreen.png"
      ;;
    *)
      xdotool key "$(xKey "$token")"
      ;;
  esac
done

for _ in $(seq 300); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the program is still running after the last key"
wait "$pid"
status=$?
pid=
[[ $status == 0 ]] || fail "the window run ended with status $status: $(cat "$work/window-stderr.txt")"
echo "window and headless runs agree at every dump of: $steps"
