#include "platform/frontends/window/window_picture.h"

#include <png.h>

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

bool windowWriteRgbPng(const std::string& path, const std::uint32_t* pixels, int width, int height) {
  if (width <= 0 || height <= 0) return false;
  std::vector<png_byte> bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  for (std::size_t i = 0; i < bytes.size() / 3; ++i) {
    bytes[3 * i] = static_cast<png_byte>(pixels[i] >> 16);
    bytes[3 * i + 1] = static_cast<png_byte>(pixels[i] >> 8);
    bytes[3 * i + 2] = static_cast<png_byte>(pixels[i]);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  const bool written = png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), width * 3, nullptr) != 0;
  png_image_free(&image);
  return written;
}
