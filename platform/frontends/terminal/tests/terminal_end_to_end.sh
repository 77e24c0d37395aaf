#!/bin/bash
# Drives the program through the terminal front end inside tmux, as a user
# would: reads the screen with capture-pane, types with send-keys, and checks
# the exit status and that the terminal is left as it was found.
#
# usage: terminal_end_to_end.sh VESKAN_BINARY SOURCE_DIR
set -u

veskan=$1
source_dir=$2

if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed"
  exit 77
fi

work=$(mktemp -d)
# A fresh tmux server for every start: reusing a socket while its old server
# is still going down makes the new session fail now and then.
runs=0
socket="veskan-test-$$-0"

tmx() { tmux -L "$socket" -f /dev/null "$@"; }

cleanup() {
  tmx kill-server >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- screen ---"
  tmx capture-pane -p 2>/dev/null
  echo "--------------"
  exit 1
}

screen() { tmx capture-pane -p "$@" 2>/dev/null; }

# Polls the screen until the text appears (fixed string), or fails after a timeout.
wait_for() {
  local text=$1 timeout=${2:-15}
  local deadline=$((SECONDS + timeout))
  while ((SECONDS < deadline)); do
    screen | grep -qF -- "$text" && return 0
    sleep 0.1
  done
  fail "did not see '$text'"
}

wait_gone() {
  local text=$1 timeout=${2:-15}
  local deadline=$((SECONDS + timeout))
  while ((SECONDS < deadline)); do
    screen | grep -qF -- "$text" || return 0
    sleep 0.1
  done
  fail "'$text' stayed on the screen"
}

# Starts the program in a fresh 100 x 30 terminal.  The wrapper records the exit
# status and whether the terminal modes came back unchanged, then keeps the
# pane open so that the restored screen can be read.
start() {
  rm -f "$work/status" "$work/tty"
  cat >"$work/run.sh" <<EOF
unset LOCFILE
export LANG=C.UTF-8 LC_ALL= TERM=tmux-256color
before=\$(stty -g)
"$veskan" --ui=terminal $*
status=\$?
after=\$(stty -g)
[ "\$before" = "\$after" ] && echo same >"$work/tty.tmp" || echo "changed: \$before -> \$after" >"$work/tty.tmp"
mv "$work/tty.tmp" "$work/tty"
echo "program ended with status \$status"
echo \$status >"$work/status"
exec sleep 600
EOF
  tmx kill-server >/dev/null 2>&1
  runs=$((runs + 1))
  socket="veskan-test-$$-$runs"
  tmx new-session -d -x 100 -y 30 "bash $work/run.sh" || fail "tmux did not start"
}

# Waits for the program to end and checks its status and the terminal.
expect_end() {
  local expected=$1
  local deadline=$((SECONDS + 15))
  while [ ! -f "$work/status" ] && ((SECONDS < deadline)); do sleep 0.1; done
  [ -f "$work/status" ] || fail "the program did not end"
  local status
  status=$(cat "$work/status")
  [ "$status" = "$expected" ] || fail "exit status $status, expected $expected"
  [ "$(cat "$work/tty")" = same ] || fail "terminal modes not restored: $(cat "$work/tty")"
  wait_for "program ended with status $expected"
  [ "$(tmx display -p '#{alternate_on}')" = 0 ] || fail "still on the alternate screen"
  [ "$(tmx display -p '#{cursor_flag}')" = 1 ] || fail "the cursor is still hidden"
  [ "$(tmx display -p '#{keypad_cursor_flag}')" = 0 ] || fail "the cursor keys are still in application mode"
}

# Polls until the cursor stands at the 1-based row and column.
cursor_at() {
  local want="$2,$1" got="" deadline=$((SECONDS + 15))
  while ((SECONDS < deadline)); do
    got=$(tmx display -p '#{cursor_x},#{cursor_y}')
    got="$((${got%,*} + 1)),$((${got#*,} + 1))"
    [ "$got" = "$want" ] && return 0
    sleep 0.1
  done
  fail "cursor at column,row $got, expected $want"
}

# A terminal below 80 x 25 gets a message instead of a cut-off screen; the
# screen comes back whole once the terminal is large enough again.
shrink_and_grow() {
  local still_there=$1
  tmx resize-window -x 70 -y 20
  wait_for "VESKAN needs 80 x 25"
  tmx resize-window -x 100 -y 30
  wait_gone "VESKAN needs 80 x 25"
  wait_for "$still_there"
}

if [ -f "$source_dir/shell/program_placeholder.cpp" ]; then
  # The stand-in program: one line of text, Esc quits.
  start
  wait_for "VESKAN"
  shrink_and_grow "VESKAN"
  tmx send-keys Escape
  expect_end 0
  echo "walked the stand-in program"
else
  # The banner, the form, an edit, a failing run, the quit question.
  start first.asc second.asc 256 /nonexistent.loc
  wait_for "Press any key to continue..."
  # Colour 28 is blinking light red; tmux shows it as blink with bright red.
  banner_line=$(screen -e | grep -a "Press any key")
  grep -qE $'\033\\[([0-9]+;)*5(;[0-9]+)*m' <<<"$banner_line" &&
    grep -qE $'\033\\[([0-9]+;)*91(;[0-9]+)*m' <<<"$banner_line" ||
    fail "the banner's last line is not in blinking light red"
  tmx send-keys Space
  wait_for "VESKAN Version 1.0 (April 1995)"
  wait_for "F10 start program"
  wait_for "first.asc"
  # The form's values white on cyan.
  screen -e | grep -a "Input file 1:" | grep -qE $'\033\\[([0-9]+;)*46(;[0-9]+)*m' ||
    fail "the form's values are not on cyan"
  shrink_and_grow "VESKAN Version 1.0 (April 1995)"
  wait_for "first.asc"
  cursor_at 5 32
  tmx send-keys n e w
  wait_for "newst.asc"
  cursor_at 5 35
  tmx send-keys F10
  wait_for "ERROR: Cannot read montage, press any key..."
  tmx send-keys Space
  wait_gone "ERROR: Cannot read montage"
  # After the failure the cursor stands in the Montage file field.
  wait_for "Montage file:"
  cursor_at 11 32
  tmx send-keys Escape
  wait_for "Do you want to quit (Y/n)?"
  tmx send-keys y
  expect_end 0
  echo "walked banner, form, edit, failing run and quit"
fi

# Ctrl+C ends the program at once and leaves the terminal as it was.
start
deadline=$((SECONDS + 15))
until [ -n "$(screen | tr -d ' \n')" ] || ((SECONDS >= deadline)); do sleep 0.1; done
tmx send-keys C-c
expect_end 130
echo "Ctrl+C restored the terminal"
exit 0
