/*
 * Holds the single text screen in a file-local variable that the writing, colour and position
 * calls all change. Text goes from textWrite through textWriteChar to putCell, which stamps each
 * cell with the colours current at that moment, so a later colour change leaves written cells
 * alone. textWrite, screenClear and textSetPosition tell the front end of the change;
 * textWriteChar, the colour setters and the reset do not.
 */
#include "platform/text_screen.h"

#include "platform/frontend.h"

namespace {
TextScreen screen;

void putCell(int row, int column, std::uint8_t character) {
  // Outside the screen nothing is written: a long value on the form is clipped.
  if (row < 1 || row > textRows || column < 1 || column > textColumns) return;
  screen.cells[row - 1][column - 1] = TextCell{character, textAttribute()};
}
}  // namespace

TextScreen& textScreen() { return screen; }

void textScreenReset() { screen = TextScreen{}; }

TextSize textScreenSize() { return TextSize{textColumns, textRows}; }

std::uint8_t textAttribute() {
  const int colour = screen.colour & 31;
  // Colour 20 on background 1 gives 0x80 | 0x10 | 4 = 0x94.
  const int blink = colour >= 16 ? 0x80 : 0;
  return static_cast<std::uint8_t>(blink | ((screen.background & 7) << 4) | (colour & 15));
}

void screenClear() {
  const TextCell blank{' ', textAttribute()};
  for (auto& row : screen.cells)
    for (auto& cell : row) cell = blank;
  screen.row = 1;
  screen.column = 1;
  frontEndScreenChanged();
}

void textSetPosition(int row, int column) {
  // The position is stored unchecked; putCell drops characters that would land outside the screen.
  screen.row = row;
  screen.column = column;
  frontEndScreenChanged();
}

int textSetColour(int colour) {
  const int previous = screen.colour;
  screen.colour = colour & 31;
  return previous;
}

int textSetBackground(int colour) {
  const int previous = screen.background;
  screen.background = colour & 7;
  return previous;
}

int textColour() { return screen.colour; }
int textBackground() { return screen.background; }

void textWriteChar(std::uint8_t character) {
  if (character == '\n') {
    screen.row += 1;
    screen.column = 1;
  } else if (character == '\r') {
    screen.column = 1;
  } else {
    // A character in column 80 leaves the column at 81, where it stays until a line feed, a
    // carriage return or a new position.
    putCell(screen.row, screen.column, character);
    // The position may run past the last column; further text is clipped there.
    if (screen.column <= textColumns) screen.column += 1;
  }
}

void textWrite(std::string_view text) {
  for (char c : text) textWriteChar(static_cast<std::uint8_t>(c));
  frontEndScreenChanged();
}
