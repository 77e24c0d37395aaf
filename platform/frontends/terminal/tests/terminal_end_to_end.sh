#!/bin/bash
# Drives the program through the terminal front end inside tmux, as a user
# would: reads the screen with capture-pane, types with send-keys, and checks
# the exit status and that the terminal is left as it was found.
#
# usage: terminal_end_to_end.sh VESKAN_BINARY SOURCE_DIR
set -u

veskan=$(realpath "$1")
source_dir=$2

work=$(mktemp -d)
source "$(dirname "$0")/tmux_helpers.sh"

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

# The banner, the form, an edit, a failing run, the quit question.
start "\"$veskan\" --ui=terminal first.asc second.asc 256 /nonexistent.loc"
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

# A run on the example files: the matrix screen in half blocks, its maps, then the form
# again, whole, with the frame count the run used.
examples="$source_dir/examples"
start "cd \"$examples\" && \"$veskan\" --ui=terminal rest1.asc rest2.asc 400 1020.loc"
wait_for "Press any key to continue..."
tmx send-keys Space
wait_for "VESKAN Version 1.0 (April 1995)"
tmx send-keys F10
wait_gone "VESKAN Version 1.0 (April 1995)" 60
wait_for "▀" 60
wait_for_colours $'\033\\[48;5;[0-9]+m' "the matrix screen shows no colours"
[ "$(tmx display -p '#{cursor_flag}')" = 0 ] || fail "the cursor shows over the picture"
# Enter draws the two maps beside the matrix: the picture on the terminal changes.
matrix_only=$(screen -e)
tmx send-keys Enter
deadline=$((SECONDS + 60))
while [ "$(screen -e)" = "$matrix_only" ] && ((SECONDS < deadline)); do sleep 0.1; done
[ "$(screen -e)" != "$matrix_only" ] || fail "the maps did not appear"
tmx send-keys Escape
wait_for "VESKAN Version 1.0 (April 1995)" 60
wait_for "F10 start program"
wait_gone "▀"
grep -qE "Frames: +[0-9]+" <<<"$(screen)" || fail "the Frames field is missing"
tmx send-keys Escape
wait_for "Do you want to quit (Y/n)?"
tmx send-keys Enter
expect_end 0
echo "ran the examples: matrix screen and maps shown, form back"

# Ctrl+C ends the program at once and leaves the terminal as it was.
start "\"$veskan\" --ui=terminal"
deadline=$((SECONDS + 15))
until [ -n "$(screen | tr -d ' \n')" ] || ((SECONDS >= deadline)); do sleep 0.1; done
tmx send-keys C-c
expect_end 130
echo "Ctrl+C restored the terminal"
exit 0
