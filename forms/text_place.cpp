#include "forms/text_place.h"

#include <string>

#include "platform/text_screen.h"

int screenLength(std::string_view text) {
  // Nothing wider than a few screens is ever placed; the cap keeps the
  // arithmetic on columns in range for any text.
  constexpr std::size_t cap = 0x7FFF;
  return static_cast<int>(text.size() < cap ? text.size() : cap);
}

void writeAt(int row, int column, std::string_view text) {
  const TextSize size = textScreenSize();
  if (row < 1 || row > size.rows) return;
  if (column < 1) {
    const auto dropped = static_cast<std::size_t>(1 - static_cast<long>(column));
    if (dropped >= text.size()) return;
    text.remove_prefix(dropped);
    column = 1;
  }
  if (column > size.columns || text.empty()) return;
  textSetPosition(row, column);
  textWrite(text);
}

void writeRepeated(int row, int column, unsigned char character, int count) {
  if (count <= 0) return;
  writeAt(row, column, std::string(static_cast<std::size_t>(count), static_cast<char>(character)));
}

void setTextColours(int colour, int background) {
  textSetColour(colour);
  textSetBackground(background);
}
