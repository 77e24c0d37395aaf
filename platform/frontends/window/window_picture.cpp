#include "platform/frontends/window/window_picture.h"

#include <vector>

#include "platform/font.h"

namespace {
// Blinking characters and the cursor change together, twice a second: the
// rate a desktop user knows from a text cursor, and each change costs a redraw.
constexpr int blinkChangeMs = 500;
// The underline cursor covers the two lowest scan lines of the cell, as the PC's did.
constexpr int cursorFirstLine = textCellHeight - 2;
}  // namespace

BlinkPhase windowBlinkPhase(std::uint64_t milliseconds) {
  const bool on = (milliseconds / blinkChangeMs) % 2 == 0;
  return BlinkPhase{on, on};
}

int windowMillisecondsToNextBlink(std::uint64_t milliseconds) {
  return blinkChangeMs - static_cast<int>(milliseconds % blinkChangeMs);
}

bool windowTextBlinks(const TextScreen& screen) {
  const bool cursorOnScreen =
      screen.row >= 1 && screen.row <= textRows && screen.column >= 1 && screen.column <= textColumns;
  if (screen.cursorVisible && cursorOnScreen) return true;
  for (const auto& row : screen.cells)
    for (const TextCell& cell : row)
      if (cell.attribute & 0x80) return true;
  return false;
}

std::uint32_t windowTextColourRgb(int colour) { return paletteEntryRgb(defaultPalette[colour & 15]); }

void windowRenderText(const TextScreen& screen, BlinkPhase phase, std::uint32_t* pixels) {
  for (int row = 0; row < textRows; ++row) {
    for (int column = 0; column < textColumns; ++column) {
      const TextCell& cell = screen.cells[row][column];
      const std::uint32_t background = windowTextColourRgb((cell.attribute >> 4) & 7);
      const std::uint32_t foreground = windowTextColourRgb(cell.attribute & 15);
      const bool hidden = (cell.attribute & 0x80) && !phase.blinkingShown;
      const std::uint8_t* glyph = fontGlyph8x16(cell.character);
      std::uint32_t* cellTop = pixels + row * textCellHeight * textPictureWidth + column * textCellWidth;
      for (int line = 0; line < textCellHeight; ++line) {
        const std::uint8_t bits = hidden ? 0 : glyph[line];
        std::uint32_t* out = cellTop + line * textPictureWidth;
        for (int x = 0; x < textCellWidth; ++x) out[x] = (bits & (0x80 >> x)) ? foreground : background;
      }
    }
  }
  const int row = screen.row - 1;
  const int column = screen.column - 1;
  // After writing up to the last column the position lies outside the screen: no cursor then.
  if (!screen.cursorVisible || !phase.cursorShown || row < 0 || row >= textRows || column < 0 || column >= textColumns)
    return;
  const std::uint32_t colour = windowTextColourRgb(screen.cells[row][column].attribute & 15);
  for (int line = cursorFirstLine; line < textCellHeight; ++line) {
    std::uint32_t* out = pixels + (row * textCellHeight + line) * textPictureWidth + column * textCellWidth;
    for (int x = 0; x < textCellWidth; ++x) out[x] = colour;
  }
}

void windowRenderGraphics(const Framebuffer& framebuffer, std::uint32_t* pixels) {
  std::uint32_t rgb[16];
  for (int i = 0; i < 16; ++i) rgb[i] = paletteEntryRgb(framebuffer.palette[i]);
  for (int y = 0; y < graphicsHeight; ++y)
    for (int x = 0; x < graphicsWidth; ++x) pixels[y * graphicsWidth + x] = rgb[framebuffer.pixels[y][x] & 15];
}
