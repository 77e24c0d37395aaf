#pragma once
// The virtual 80 x 25 colour text screen: a cell buffer of code page 437
// characters and PC attribute bytes, a cursor and the current colours.
// Everything the forms write lands here; front ends only present it.
#include <cstdint>
#include <string_view>

inline constexpr int textColumns = 80;
inline constexpr int textRows = 25;

struct TextCell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;  // bit 7 blink, bits 4-6 background, bits 0-3 foreground
};

struct TextScreen {
  TextCell cells[textRows][textColumns];
  int row = 1;     // text position, 1-based
  int column = 1;
  int colour = 7;  // 0-15, 16-31 the same blinking
  int background = 0;  // 0-7
  bool cursorVisible = true;
};

// The one program-wide text screen.
TextScreen& textScreen();
// Back to the state at program start: blanks in colour 7 on 0, position (1, 1).
void textScreenReset();

struct TextSize {
  int columns;
  int rows;
};
TextSize textScreenSize();

// Blanks the whole screen in the current text colours; position row 1, column 1.
void screenClear();
void textSetPosition(int row, int column);
// Returns the previous colour.
int textSetColour(int colour);
// Only colour mod 8 counts; returns the previous background.
int textSetBackground(int colour);
int textColour();
int textBackground();
// The attribute byte the current colours give.
std::uint8_t textAttribute();

// Writes code page 437 bytes from the text position on, in the current colours.
// A line feed goes to column 1 of the next row, a carriage return to column 1.
// Text past the last column or row is clipped, never wrapped.
void textWrite(std::string_view text);
void textWriteChar(std::uint8_t character);
