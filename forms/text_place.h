#pragma once
// Writing a text at a fixed place where part of it may fall off the screen.
// The text layer clips on the right; this clips on the left and above as well,
// so a long title or label never needs a position before column 1.
#include <string_view>

// Writes text with its first character at (row, column), both from 1, in the
// current colours.  Characters left of column 1 are dropped; a row outside the
// screen writes nothing.
void writeAt(int row, int column, std::string_view text);

// Half of value rounded down, also below zero: a text wider than its room then
// starts left of it and loses its first characters to the clipping.
constexpr int halfRoundedDown(int value) { return value >= 0 ? value / 2 : -((1 - value) / 2); }

// The length of a text as a screen distance.
int screenLength(std::string_view text);

// Writes count copies of one character from (row, column) on, clipped the same way.
void writeRepeated(int row, int column, unsigned char character, int count);

// Text colour and background together, as every pop-up sets them.
void setTextColours(int colour, int background);
