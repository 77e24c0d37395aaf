#!/bin/bash
# The program in a real terminal (tmux) when things go wrong around it: it is
# sent SIGINT, SIGTERM or SIGHUP in every place a user can be (the form, a
# pop-up, the viewer, while it is busy loading), its terminal goes away, the terminal is
# made too small and large again.  Each time the terminal must be left as it
# was found and the status must be 128 + the signal's number.
#
# usage: terminal_faults.sh VESKAN_BINARY SOURCE_DIR
set -u

veskan=$(realpath "$1")
source_dir=$2
examples="$source_dir/examples"

work=$(mktemp -d)
source "$(dirname "$0")/tmux_helpers.sh"
cells_script="$(dirname "$0")/screen_cells.pl"
# What the screen looks like, cell by cell, however it was drawn.
cells() { screen -e | perl "$cells_script"; }

# ---- the places, each entered from a fresh start ----

past_banner() {
  wait_for "Press any key to continue..."
  tmx send-keys Space
  wait_for "F10 start program"
}

at_form() {
  start "recorded \"$veskan\" --ui=terminal"
  past_banner
}

in_palette_list() {
  start "recorded \"$veskan\" --ui=terminal"
  past_banner
  tmx send-keys Down Down Down Down F2
  wait_for "Light blue <-> light red"
}

in_file_chooser() {
  start "cd \"$examples\" && recorded \"$veskan\" --ui=terminal"
  past_banner
  tmx send-keys F2
  wait_for "REST1.ASC"
}

on_matrix() {
  start "cd \"$examples\" && recorded \"$veskan\" --ui=terminal rest1.asc rest2.asc 400 1020.loc"
  past_banner
  tmx send-keys F10
  wait_gone "VESKAN Version 1.0 (April 1995)" 60
  wait_for "▀" 60
}

# The first frame file starts with a quarter of a gigabyte of blanks, which the
# viewer skips for a good part of a second.  The program is stopped while its
# read position is inside that file, so the signal finds it busy loading, not
# waiting for a key; it is continued once the signal is pending.
blanks="$work/blanks.asc"
make_blanks() {
  [ -f "$blanks" ] && return
  head -c 268435456 /dev/zero | tr '\0' ' ' >"$blanks.tmp"
  cat "$examples/rest1.asc" >>"$blanks.tmp"
  mv "$blanks.tmp" "$blanks"
}
stopped=
while_loading() {
  make_blanks
  start "cd \"$examples\" && recorded \"$veskan\" --ui=terminal \"$blanks\" rest2.asc 400 1020.loc"
  past_banner
  local pid size deadline fd position
  pid=$(program_pid)
  size=$(stat -c %s "$blanks")
  tmx send-keys F10
  deadline=$((SECONDS + 30))
  while ((SECONDS < deadline)); do
    for fd in /proc/"$pid"/fd/*; do
      [ "$(readlink "$fd" 2>/dev/null)" = "$blanks" ] || continue
      kill -STOP "$pid"
      position=$(awk '/^pos:/ {print $2}' /proc/"$pid"/fdinfo/"${fd##*/}" 2>/dev/null)
      if [ -n "$position" ] && ((position < size)); then
        stopped=$pid
        return
      fi
      kill -CONT "$pid"
    done
    sleep 0.01
  done
  fail "did not catch the viewer loading"
}

# Sends the signal; a program stopped while busy goes on with it pending.
deliver() {
  kill -"$1" "$2"
  if [ -n "$stopped" ]; then
    kill -CONT "$stopped"
    stopped=
  fi
}

places=(at_form in_palette_list in_file_chooser on_matrix while_loading)
signals=(INT:2 TERM:15 HUP:1)

for place in "${places[@]}"; do
  for entry in "${signals[@]}"; do
    name=${entry%:*} number=${entry#*:}
    "$place"
    deliver "$name" "$(program_pid)"
    expect_end $((128 + number))
    echo "SIG$name $place: status $((128 + number)), terminal restored"
  done
done

# ---- the terminal goes away ----

# tmux kill-session closes the terminal under the program: a real hangup.  The
# program must end by itself, without blocking on a terminal nobody reads.
for place in at_form on_matrix while_loading; do
  "$place"
  pid=$(program_pid)
  tmx kill-session
  [ -n "$stopped" ] && kill -CONT "$stopped"
  stopped=
  deadline=$((SECONDS + 15))
  while kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    ps -o pid,stat,wchan:20,cmd -p "$pid"
    kill -KILL "$pid"
    fail "$place: the program did not end after its terminal went away"
  fi
  deadline=$((SECONDS + 15))
  while [ ! -f "$work/program_status" ] && ((SECONDS < deadline)); do sleep 0.1; done
  got=$(cat "$work/program_status" 2>/dev/null)
  [ "$got" = 129 ] || fail "$place: status '$got' after a hangup, expected 129"
  echo "hangup $place: ended with status 129"
done

# ---- too small and large again ----

shrink_and_grow() {
  local width=$1 height=$2 message=$3
  tmx resize-window -x "$width" -y "$height"
  wait_for "$message"
  tmx resize-window -x 100 -y 30
  wait_gone "$message"
}

# The file chooser open over the form: the message, then form and box whole.
in_file_chooser
before=$(cells)
shrink_and_grow 70 20 "VESKAN needs 80 x 25"
wait_for "REST1.ASC"
deadline=$((SECONDS + 15))
while [ "$(cells)" != "$before" ] && ((SECONDS < deadline)); do sleep 0.1; done
[ "$(cells)" = "$before" ] || fail "the form with the file chooser did not come back whole"
# The chooser still takes keys: Esc closes it, Esc and y quit.
tmx send-keys Escape
wait_gone "REST1.ASC"
tmx send-keys Escape
wait_for "Do you want to quit (Y/n)?"
tmx send-keys y
expect_end 0
echo "resize with the file chooser open: message, then everything back"

# The matrix with both maps: half blocks scale to a smaller terminal, and a
# terminal too small for any picture gets the message; at the old size the
# picture is the one it was.
# The screen's cells once they have stopped changing.
settled() {
  local last now deadline=$((SECONDS + 60))
  last=$(cells)
  while ((SECONDS < deadline)); do
    sleep 0.5
    now=$(cells)
    [ "$now" = "$last" ] && break
    last=$now
  done
  printf '%s' "$last"
}
on_matrix
matrix_only=$(settled)
tmx send-keys Enter
deadline=$((SECONDS + 60))
while [ "$(cells)" = "$matrix_only" ] && ((SECONDS < deadline)); do sleep 0.1; done
[ "$(cells)" != "$matrix_only" ] || fail "the maps did not appear"
maps=$(settled)
same_picture_again() {
  local deadline=$((SECONDS + 15))
  while [ "$(cells)" != "$maps" ] && ((SECONDS < deadline)); do sleep 0.1; done
  [ "$(cells)" = "$maps" ] || fail "$1: the picture with the maps did not come back"
}
tmx resize-window -x 70 -y 20
deadline=$((SECONDS + 15))
while [ "$(tmx display -p '#{window_width}')" != 70 ] && ((SECONDS < deadline)); do sleep 0.1; done
wait_for "▀"
tmx resize-window -x 100 -y 30
same_picture_again "70 x 20"
shrink_and_grow 40 1 "VESKAN needs"
same_picture_again "40 x 1"
# The viewer still takes keys.
tmx send-keys Escape
wait_for "VESKAN Version 1.0 (April 1995)" 60
tmx send-keys Escape
wait_for "Do you want to quit (Y/n)?"
tmx send-keys y
expect_end 0
echo "resize on the matrix with its maps: picture scaled, message, then the same picture back"
exit 0
