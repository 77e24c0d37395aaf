#include "platform/text_picture.h"

#include "platform/font.h"

namespace {
// The underline cursor covers the two lowest scan lines of the cell, as the PC's did.
constexpr int cursorFirstLine = textCellHeight - 2;
}  // namespace

void textPictureRender(const TextScreen& screen, BlinkPhase phase, std::uint8_t* colours) {
  for (int row = 0; row < textRows; ++row) {
    for (int column = 0; column < textColumns; ++column) {
      const TextCell& cell = screen.cells[row][column];
      // The background counts modulo 8: bit 7 is the blink bit, not a bright background.
      const std::uint8_t background = (cell.attribute >> 4) & 7;
      const std::uint8_t foreground = cell.attribute & 15;
      const bool hidden = (cell.attribute & 0x80) && !phase.blinkingShown;
      const std::uint8_t* glyph = fontGlyph8x16(cell.character);
      std::uint8_t* cellTop = colours + row * textCellHeight * textPictureWidth + column * textCellWidth;
      for (int line = 0; line < textCellHeight; ++line) {
        const std::uint8_t bits = hidden ? 0 : glyph[line];
        std::uint8_t* out = cellTop + line * textPictureWidth;
        for (int x = 0; x < textCellWidth; ++x) out[x] = (bits & (0x80 >> x)) ? foreground : background;
      }
    }
  }
  const int row = screen.row - 1;
  const int column = screen.column - 1;
  // After writing up to the last column the position lies outside the screen: no cursor then.
  if (!screen.cursorVisible || !phase.cursorShown || row < 0 || row >= textRows || column < 0 || column >= textColumns)
    return;
  const std::uint8_t colour = screen.cells[row][column].attribute & 15;
  for (int line = cursorFirstLine; line < textCellHeight; ++line) {
    std::uint8_t* out = colours + (row * textCellHeight + line) * textPictureWidth + column * textCellWidth;
    for (int x = 0; x < textCellWidth; ++x) out[x] = colour;
  }
}
