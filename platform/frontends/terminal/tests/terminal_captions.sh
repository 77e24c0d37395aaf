#!/bin/bash
# The matrix screen in half blocks at the smallest terminal the program takes
# and at a common one: the title, the readout and the keys are terminal text
# on lines of their own below the picture, the readout follows the cross-hair,
# and after the end the program says once how to get sixel here.
#
# usage: terminal_captions.sh VESKAN_BINARY SOURCE_DIR
set -u

veskan=$1
source_dir=$2
examples="$source_dir/examples"

work=$(mktemp -d)
source "$(dirname "$0")/tmux_helpers.sh"

readout() { printf 'X: %3d  Y: %3d  C: -?[01]\\.[0-9]{3}   file 1 frame %d, file 2 frame %d' "$1" "$2" "$1" "$2"; }

# The last lines of the screen must be exactly these (extended regexes, in order).
bottom_lines_are() {
  local count=$# deadline=$((SECONDS + 15)) got
  while ((SECONDS < deadline)); do
    got=$(screen | tail -n "$count")
    local i=0 ok=1 line
    local patterns=("$@")
    while IFS= read -r line; do
      [[ "$line" =~ ^${patterns[$i]}$ ]] || ok=0
      i=$((i + 1))
    done <<<"$got"
    ((ok && i == count)) && return 0
    sleep 0.1
  done
  fail "the last $count lines are not the caption lines"
}

for size in "80 25" "100 30"; do
  read -r pane_columns pane_rows <<<"$size"
  start "cd \"$examples\" && \"$veskan\" --ui=terminal rest1.asc rest2.asc 400 1020.loc"
  wait_for "Press any key to continue..."
  tmx send-keys Space
  wait_for "VESKAN Version 1.0 (April 1995)"
  tmx send-keys F10
  wait_for "Correlation Matrix: rest1.asc across, rest2.asc up" 60
  keys="Arrows move \\(Ctrl: by 10\\)  Enter maps  \\+ - contrast  S save  F1 help  Esc back"
  bottom_lines_are "Correlation Matrix: rest1\\.asc across, rest2\\.asc up" "$(readout 0 0)" \
    "Enter draws the maps of the pair" "$keys"
  # Above them only the picture: half blocks and blanks, no letters drawn over it.
  screen | head -n $((pane_rows - 4)) | grep -q '[[:alnum:]]' && fail "text over the picture at $size"
  screen | tail -n 4 | awk -v width="$pane_columns" 'length($0) >= width { bad = 1 } END { exit bad }' ||
    fail "a caption line reaches the last column at $size"
  tmx send-keys Right
  bottom_lines_are "$(readout 1 0)" "Enter draws the maps of the pair" "$keys"
  tmx send-keys Up
  bottom_lines_are "$(readout 1 1)" "Enter draws the maps of the pair" "$keys"
  tmx send-keys C-Right
  bottom_lines_are "$(readout 11 1)" "Enter draws the maps of the pair" "$keys"
  tmx send-keys Enter
  bottom_lines_are "$(readout 11 1)" "Maps of X 11 \\(upper\\) and Y 1 \\(lower\\), full scale 0\\.5" "$keys"
  tmx send-keys +
  wait_for "full scale 0.333333"
  tmx send-keys Escape
  wait_for "F10 start program" 60
  tmx send-keys Escape
  wait_for "Do you want to quit (Y/n)?"
  tmx send-keys y
  expect_end 0
  # Inside tmux the way to sixel is tmux's own; said once, after the screen came back.
  advice=$(screen -J | grep -c "drawn in half blocks")
  [ "$advice" = 1 ] || fail "the sixel advice was said $advice times at $size"
  screen -J | grep -qF "inside tmux, sixel needs tmux 3.4" || fail "the advice does not name tmux at $size"
done
echo "caption lines at 80 x 25 and 100 x 30 follow the cross-hair; the sixel advice came once"
