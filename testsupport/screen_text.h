#pragma once
// Reading the virtual text screen back in tests.
#include <cstdint>
#include <string>

#include "platform/text_screen.h"

// Row of the screen (from 1), columns first..last (from 1) as code page 437 bytes.
inline std::string screenText(int row, int first = 1, int last = textColumns) {
  std::string text;
  for (int column = first; column <= last; ++column) {
    text += static_cast<char>(textScreen().cells[row - 1][column - 1].character);
  }
  return text;
}

inline std::uint8_t screenAttribute(int row, int column) {
  return textScreen().cells[row - 1][column - 1].attribute;
}

inline std::uint8_t screenCharacter(int row, int column) {
  return textScreen().cells[row - 1][column - 1].character;
}

// The attribute byte of a text colour on a background (mod 8).
inline std::uint8_t attributeOf(int colour, int background) {
  return static_cast<std::uint8_t>(((colour & 16) ? 0x80 : 0) | ((background & 7) << 4) | (colour & 15));
}
