#!/bin/bash
# The graphics screen in a real terminal (tmux): a picture in half blocks, an
# update of part of it, and the text screen back intact afterwards.
#
# usage: terminal_graphics.sh DRIVER_BINARY
set -u

driver=$1

work=$(mktemp -d)
source "$(dirname "$0")/tmux_helpers.sh"

# COLORTERM is unset and tmux-256color has no direct colour: the nearest of 256
# colours, PC red (170, 0, 0) as 124 and PC blue (0, 0, 170) as 19.
start "\"$driver\""
wait_for "TEXT SCREEN"
wait_for "╔════╗"
tmx send-keys g
wait_for_colours $'\033\\[48;5;124m' "the left half of the picture is not red"
wait_for_colours $'\033\\[48;5;19m' "the right half of the picture is not blue"
wait_gone "TEXT SCREEN"
[ "$(tmx display -p '#{cursor_flag}')" = 0 ] || fail "the cursor shows over the picture"
tmx send-keys x
wait_for_colours $'\033\\[48;5;231m' "the white corner did not appear"
screen -e | grep -qaE $'\033\\[48;5;124m' || fail "the rest of the picture went missing"
tmx send-keys t
wait_for "TEXT SCREEN"
wait_for "╔════╗"
screen -e | grep -qaE $'48;5;(124|19|231)m' && fail "parts of the picture stayed on the text screen"
cursor_at 5 10
[ "$(tmx display -p '#{cursor_flag}')" = 1 ] || fail "the text cursor did not come back"
tmx send-keys q
expect_end 0

# The light ends of a red-blue scale (255,190,190) and (190,190,255) in each
# colour mode: 24-bit where COLORTERM says so, the 256 colours in xterm even
# under its plain description of 8, and otherwise bright red and bright blue
# of the 16 rather than the grey that is nearest to both.
check_mode() {
  local environment=$1 pink=$2 blue=$3 what=$4
  start "env -u TMUX $environment \"$driver\""
  wait_for "TEXT SCREEN"
  tmx send-keys g
  wait_for_colours $'\033\\[48;5;124m|\033\\[41m|\033\\[48;2;170;0;0m' "$what: no picture"
  tmx send-keys p
  wait_for_colours "$pink" "$what: the light red is not $pink"
  wait_for_colours "$blue" "$what: the light blue is not $blue"
  tmx send-keys q
  expect_end 0
}
check_mode "COLORTERM=truecolor TERM=xterm" $'\033\\[48;2;255;190;190m' $'\033\\[48;2;190;190;255m' "24-bit"
check_mode "TERM=xterm XTERM_VERSION='XTerm(390)'" $'\033\\[48;5;217m' $'\033\\[48;5;147m' "plain xterm"
check_mode "TERM=xterm" $'\033\\[101m' $'\033\\[104m' "16 colours"
echo "picture shown, updated, and the text screen back; colours in 24 bits, 256 and 16"
