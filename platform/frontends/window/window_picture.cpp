/*
 * Turns the virtual screens into 0x00RRGGBB words. Both renderers convert the 16 palette entries
 * once and then look up each pixel's colour index; text first becomes an index picture through
 * textPictureRender. Blinking depends only on the millisecond count passed in.
 */
#include "platform/frontends/window/window_picture.h"

#include <vector>

namespace {
// Blinking characters and the cursor change together, twice a second: the
// rate a desktop user knows from a text cursor, and each change costs a redraw.
constexpr int blinkChangeMs = 500;
}  // namespace

BlinkPhase windowBlinkPhase(std::uint64_t milliseconds) {
  const bool on = (milliseconds / blinkChangeMs) % 2 == 0;
  return BlinkPhase{on, on};
}

int windowMillisecondsToNextBlink(std::uint64_t milliseconds) {
  // The result runs from 1 to 500 and is never 0: at 1200 ms it is 300, at 1000 ms a full 500.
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
  // Static, so the picture stays off the stack; all calls share it, so two threads must not render
  // text at once.
  static std::uint8_t colours[textPictureWidth * textPictureHeight];
  textPictureRender(screen, phase, colours);
  std::uint32_t rgb[16];
  for (int i = 0; i < 16; ++i) rgb[i] = windowTextColourRgb(i);
  for (int i = 0; i < textPictureWidth * textPictureHeight; ++i) pixels[i] = rgb[colours[i]];
}

void windowRenderGraphics(const Framebuffer& framebuffer, std::uint32_t* pixels) {
  std::uint32_t rgb[16];
  for (int i = 0; i < 16; ++i) rgb[i] = paletteEntryRgb(framebuffer.palette[i]);
  for (int y = 0; y < graphicsHeight; ++y)
    for (int x = 0; x < graphicsWidth; ++x) pixels[y * graphicsWidth + x] = rgb[framebuffer.pixels[y][x] & 15];
}
