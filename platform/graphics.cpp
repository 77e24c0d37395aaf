/*
 * Keeps one framebuffer of colour indices and the current mode, shared by all drawing calls. Plots
 * and lines add the viewport's origin to their coordinates and clip in plotScreen, using the
 * colour and viewport set beforehand. A mode switch presents at once, a line or palette change is
 * announced per call, and single plots only in batches.
 */
#include "platform/graphics.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/frontend.h"
#include "platform/screen_captions.h"

namespace {
Framebuffer fb;
int mode = startupMode;
unsigned plotsSinceNotice = 0;

void noticePixels() {
  // Checking the present clock for every pixel would cost more than the pixel.
  if (++plotsSinceNotice >= 512) {
    plotsSinceNotice = 0;
    frontEndScreenChanged();
  }
}

// Screen coordinates in long long so that no viewport-relative value overflows.
void plotScreen(long long sx, long long sy) {
  if (sx < fb.viewport.left || sx > fb.viewport.right || sy < fb.viewport.top || sy > fb.viewport.bottom) return;
  fb.pixels[sy][sx] = static_cast<std::uint8_t>(fb.colour & 15);
}
}  // namespace

// The 16 standard PC colours, 6-bit levels, 0x00BBGGRR.
const std::uint32_t defaultPalette[16] = {
    0x000000, 0x2A0000, 0x002A00, 0x2A2A00, 0x00002A, 0x2A002A, 0x00152A, 0x2A2A2A,
    0x151515, 0x3F1515, 0x153F15, 0x3F3F15, 0x15153F, 0x3F153F, 0x153F3F, 0x3F3F3F,
};

Framebuffer& framebuffer() { return fb; }

int screenSetMode(int requested) {
  if (requested != graphicsMode && requested != startupMode) return 0;
  const FrontEnd* fe = frontEnd();
  // Refusal comes before any state changes, so the old picture survives it. Without a front end,
  // or without its modeSupported hook, the mode counts as supported.
  if (fe && fe->modeSupported && !fe->modeSupported(requested)) return 0;
  mode = requested;
  std::memset(fb.pixels, 0, sizeof fb.pixels);
  std::memcpy(fb.palette, defaultPalette, sizeof fb.palette);
  fb.colour = 15;
  fb.currentX = fb.currentY = 0;
  fb.viewport = Viewport{};
  screenClearCaptions();
  frontEndPresent();
  return 1;
}

int screenMode() { return mode; }

void screenSetPalette(const std::uint32_t table[16]) {
  for (int i = 0; i < 16; ++i) fb.palette[i] = table[i] & 0x003F3F3F;
  frontEndScreenChanged();
}

void screenSetColour(int colour) { fb.colour = colour & 15; }

int screenColour() { return fb.colour; }

void screenPlot(int x, int y) {
  plotScreen(static_cast<long long>(x) + fb.viewport.left, static_cast<long long>(y) + fb.viewport.top);
  noticePixels();
}

int screenPixel(int x, int y) {
  const long long sx = static_cast<long long>(x) + fb.viewport.left;
  const long long sy = static_cast<long long>(y) + fb.viewport.top;
  if (sx < fb.viewport.left || sx > fb.viewport.right || sy < fb.viewport.top || sy > fb.viewport.bottom) return -1;
  return fb.pixels[sy][sx];
}

void screenMoveTo(int x, int y) {
  fb.currentX = x;
  fb.currentY = y;
}

void screenLineTo(int x, int y) {
  // Bresenham over the whole line; clipping happens per pixel.
  long long x0 = fb.currentX, y0 = fb.currentY;
  const long long x1 = x, y1 = y;
  const long long dx = x1 > x0 ? x1 - x0 : x0 - x1;
  const long long dy = y1 > y0 ? y0 - y1 : y1 - y0;  // negative
  const long long sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  // The error term joins both axes, dy being negative. From (0,0) to (4,2) it starts at 4 - 2 = 2,
  // and the pixels are (0,0), (1,1), (2,1), (3,2), (4,2).
  long long err = dx + dy;
  for (;;) {
    plotScreen(x0 + fb.viewport.left, y0 + fb.viewport.top);
    // Tested after plotting, so the end point is drawn and a line of no length gives one pixel.
    if (x0 == x1 && y0 == y1) break;
    // Taken once, because the first step changes err while both tests need the old value.
    const long long e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
  fb.currentX = x;
  fb.currentY = y;
  frontEndScreenChanged();
}

// plotScreen checks only the viewport, so this clamping keeps its array indices in range. Left
// beyond right is not swapped: nothing is then drawn.
void screenSetViewport(int left, int top, int right, int bottom) {
  fb.viewport.left = std::clamp(left, 0, graphicsWidth - 1);
  fb.viewport.top = std::clamp(top, 0, graphicsHeight - 1);
  fb.viewport.right = std::clamp(right, 0, graphicsWidth - 1);
  fb.viewport.bottom = std::clamp(bottom, 0, graphicsHeight - 1);
}

std::uint8_t paletteLevelTo8Bit(std::uint32_t level) {
  level &= 63;
  // Adding 31, half of 63, rounds to the nearest: level 42 gives 10741 / 63 = 170.
  return static_cast<std::uint8_t>((level * 255 + 31) / 63);
}

std::uint32_t paletteEntryRgb(std::uint32_t entry) {
  const std::uint32_t r = paletteLevelTo8Bit(entry & 0xFF);
  const std::uint32_t g = paletteLevelTo8Bit((entry >> 8) & 0xFF);
  const std::uint32_t b = paletteLevelTo8Bit((entry >> 16) & 0xFF);
  // Red moves from the lowest byte to the highest: 0x00152A becomes 0xAA5500.
  return (r << 16) | (g << 8) | b;
}
