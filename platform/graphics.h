#pragma once
// The virtual VGA: a 640 x 480 framebuffer of colour indices with a 16-entry
// palette, drawing colour, current position, viewport origin and clipping,
// and the mode switch between the text screen and graphics mode 18.
#include <cstdint>

inline constexpr int graphicsWidth = 640;
inline constexpr int graphicsHeight = 480;
inline constexpr int graphicsMode = 18;
inline constexpr int startupMode = -1;

struct Viewport {
  int left = 0, top = 0, right = graphicsWidth - 1, bottom = graphicsHeight - 1;  // inclusive, screen pixels
};

struct Framebuffer {
  std::uint8_t pixels[graphicsHeight][graphicsWidth];
  std::uint32_t palette[16];  // 0x00BBGGRR, 6-bit levels
  int colour = 15;
  int currentX = 0, currentY = 0;  // viewport-relative
  Viewport viewport;               // origin = (left, top); clipping = the rectangle
};

Framebuffer& framebuffer();

// The palette a mode switch loads: the 16 standard PC colours in 6-bit levels.
extern const std::uint32_t defaultPalette[16];

// 18 enters graphics mode (cleared screen, default palette, whole-screen
// viewport); -1 goes back to the text mode the program started in.  Returns 0
// when the front end cannot show the mode, else nonzero.
int screenSetMode(int mode);
// 18 while in graphics mode, -1 in text mode.
int screenMode();

void screenSetPalette(const std::uint32_t table[16]);
void screenSetColour(int colour);
int screenColour();
// Viewport-relative pixel; outside the clipping nothing is set and -1 is read.
void screenPlot(int x, int y);
int screenPixel(int x, int y);
void screenMoveTo(int x, int y);
void screenLineTo(int x, int y);
// Origin and clipping rectangle in screen pixels (clamped to the screen).
void screenSetViewport(int left, int top, int right, int bottom);

// The 8-bit channel a 6-bit palette level shows as: round(v x 255 / 63).
std::uint8_t paletteLevelTo8Bit(std::uint32_t level);
// 0x00RRGGBB for a palette entry, 8 bits a channel.
std::uint32_t paletteEntryRgb(std::uint32_t entry);
