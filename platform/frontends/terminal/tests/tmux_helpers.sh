# Shared by the end-to-end tests: a private tmux server, screen polling, and
# the check that a program left the terminal as it found it.  Needs $work.

if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed"
  exit 77
fi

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

# Polls until the screen with its colours (capture-pane -e) matches the extended regex.
wait_for_colours() {
  local pattern=$1 what=$2 deadline=$((SECONDS + 15))
  while ((SECONDS < deadline)); do
    screen -e | grep -qaE -- "$pattern" && return 0
    sleep 0.1
  done
  fail "$what"
}

# Starts a command in a fresh terminal, 100 x 30 unless pane_columns and
# pane_rows say otherwise.  The wrapper records the exit
# status and whether the terminal modes came back unchanged, then keeps the
# pane open so that the restored screen can be read.  Inside the command,
# "recorded PROGRAM ARGS" runs the program with its pid in $work/pid and its
# status in $work/program_status, written by a keeper that outlives a hangup
# of the terminal (the wrapper, like a login shell, does not).
start() {
  rm -f "$work/status" "$work/tty" "$work/pid" "$work/program_status"
  cat >"$work/run.sh" <<SCRIPT
unset LOCFILE COLORTERM
export LANG=C.UTF-8 LC_ALL= TERM=tmux-256color
recorded() {
  (
    trap '' HUP
    ( echo \$BASHPID >"$work/pid.tmp" && mv "$work/pid.tmp" "$work/pid" && exec "\$@" )
    status=\$?
    echo \$status >"$work/program_status"
    exit \$status
  )
}
before=\$(stty -g)
$*
status=\$?
after=\$(stty -g 2>/dev/null)
[ "\$before" = "\$after" ] && echo same >"$work/tty.tmp" || echo "changed: \$before -> \$after" >"$work/tty.tmp"
mv "$work/tty.tmp" "$work/tty"
echo "program ended with status \$status"
echo \$status >"$work/status"
exec sleep 600
SCRIPT
  tmx kill-server >/dev/null 2>&1
  runs=$((runs + 1))
  socket="veskan-test-$$-$runs"
  tmx new-session -d -x "${pane_columns:-100}" -y "${pane_rows:-30}" "bash $work/run.sh" || fail "tmux did not start"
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

# Waits until the program started with "recorded" has written its pid.
program_pid() {
  local deadline=$((SECONDS + 15))
  while [ ! -s "$work/pid" ] && ((SECONDS < deadline)); do sleep 0.1; done
  [ -s "$work/pid" ] || fail "the program's pid was not recorded"
  cat "$work/pid"
}
