#include "forms/text_place.h"

#include <string>

#include "platform/text_screen.h"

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
