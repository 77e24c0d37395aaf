/*
 * Renders text and graphics screens into plain pixel vectors and checks the colours that come out,
 * without a window. The blink phase is passed in with each text screen, so no result depends on
 * the clock. The timing of the blink is tested separately, from given millisecond counts.
 */
#include "platform/frontends/window/window_picture.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/font.h"

namespace {

constexpr std::uint32_t blue = 0x0000AA, yellow = 0xFFFF55, lightRed = 0xFF5555, black = 0;

// Here x and y count pixels from 0, rows running from the top. Nothing checks the range, so
// callers must stay inside the picture.
std::uint32_t at(const std::vector<std::uint32_t>& pixels, int x, int y) { return pixels[y * textPictureWidth + x]; }

// Every pixel of the cell at (row, column), 1-based, against a glyph in two colours.
void expectCell(const std::vector<std::uint32_t>& pixels, int row, int column, std::uint8_t character,
                std::uint32_t foreground, std::uint32_t background) {
  const std::uint8_t* glyph = fontGlyph8x16(character);
  for (int line = 0; line < textCellHeight; ++line)
    for (int x = 0; x < textCellWidth; ++x) {
      // The high bit of a glyph byte is the leftmost pixel: x = 0 tests 0x80 and x = 7 tests 0x01.
      const bool set = glyph[line] & (0x80 >> x);
      // Cell (25, 80) starts at pixel (632, 384). ASSERT leaves this helper at the first wrong
      // pixel, so a bad cell gives one message instead of up to 128, and the calling test goes on.
      ASSERT_EQ(at(pixels, (column - 1) * 8 + x, (row - 1) * 16 + line), set ? foreground : background)
          << "cell " << row << "," << column << " line " << line << " x " << x;
    }
}

TEST(WindowPicture, TextCellsShowTheirGlyphInTheirColours) {
  TextScreen screen;
  // Both phases below have the cursor shown, and it would overwrite part of a glyph if it were
  // visible.
  screen.cursorVisible = false;
  screen.cells[0][0] = {'A', 0x1E};     // yellow on blue
  // The array counts from 0 and expectCell from 1, so this is row 25, column 80. In 0x9C the top
  // bit is the blink, 1 the background and C the foreground.
  screen.cells[24][79] = {0xC9, 0x9C};  // box corner, blinking light red on blue
  std::vector<std::uint32_t> pixels(textPictureWidth * textPictureHeight);

  windowRenderText(screen, BlinkPhase{true, true}, pixels.data());
  expectCell(pixels, 1, 1, 'A', yellow, blue);
  expectCell(pixels, 25, 80, 0xC9, lightRed, blue);
  expectCell(pixels, 1, 2, ' ', black, black);

  // In the dark half of the blink only the background is left.
  windowRenderText(screen, BlinkPhase{false, true}, pixels.data());
  // A blank glyph stands for the hidden character, so the foreground passed here does not matter.
  expectCell(pixels, 25, 80, ' ', lightRed, blue);
  expectCell(pixels, 1, 1, 'A', yellow, blue);
}

TEST(WindowPicture, CursorIsAnUnderlineInTheCellsForeground) {
  TextScreen screen;
  screen.cells[2][4] = {' ', 0x4A};  // light green on red
  screen.row = 3;
  screen.column = 5;
  std::vector<std::uint32_t> pixels(textPictureWidth * textPictureHeight);
  // Row 3, column 5 is cells[2][4], whose top left pixel is (32, 32).
  const int left = 4 * 8, top = 2 * 16;

  windowRenderText(screen, BlinkPhase{true, true}, pixels.data());
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(at(pixels, left + x, top + 13), 0xAA0000u);
    EXPECT_EQ(at(pixels, left + x, top + 14), 0x55FF55u);
    EXPECT_EQ(at(pixels, left + x, top + 15), 0x55FF55u);
  }

  // The blink phase and cursorVisible each hide the cursor on their own, so each is switched off
  // while the other is on.
  windowRenderText(screen, BlinkPhase{true, false}, pixels.data());
  EXPECT_EQ(at(pixels, left, top + 15), 0xAA0000u);
  screen.cursorVisible = false;
  windowRenderText(screen, BlinkPhase{true, true}, pixels.data());
  EXPECT_EQ(at(pixels, left, top + 15), 0xAA0000u);

  // Past the last column after a full line: no cursor anywhere (and, under the
  // sanitizers, no write past the picture).
  screen.cursorVisible = true;
  screen.row = 25;
  screen.column = 81;
  const std::vector<std::uint32_t> before = pixels;
  windowRenderText(screen, BlinkPhase{true, true}, pixels.data());
  EXPECT_EQ(pixels, before);
  // The cell's attribute 0x4A has no blink bit and the cursor is off the screen, so a key wait
  // need not wake to redraw.
  EXPECT_FALSE(windowTextBlinks(screen));
}

TEST(WindowPicture, BlinkCycle) {
  // About two changes a second, cursor and characters together.
  struct Case {
    std::uint64_t ms;
    bool shown;
    int toNextChange;
  };
  // A change belongs to the new half: at 499 one millisecond is left, and at 500 a full 500 begin
  // again.
  const Case cases[] = {{0, true, 500}, {499, true, 1}, {500, false, 500}, {999, false, 1}, {1000, true, 500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(windowBlinkPhase(c.ms).blinkingShown, c.shown);
    EXPECT_EQ(windowBlinkPhase(c.ms).cursorShown, c.shown);
    EXPECT_EQ(windowMillisecondsToNextBlink(c.ms), c.toNextChange);
  }

  TextScreen screen;
  screen.cursorVisible = false;
  EXPECT_FALSE(windowTextBlinks(screen));
  screen.cells[10][10].attribute = 0x8F;
  EXPECT_TRUE(windowTextBlinks(screen));
}

TEST(WindowPicture, GraphicsShowThePaletteAsThePngDumpDoes) {
  static Framebuffer fb;
  for (int i = 0; i < 16; ++i) fb.palette[i] = defaultPalette[i];
  // The palette holds red in the low byte, while the picture wants it in the high one, so the
  // renderer must swap red and blue. Three different levels make a wrong order show.
  fb.palette[3] = 0x3F2001;  // red 1, green 32, blue 63
  fb.pixels[0][0] = 3;
  fb.pixels[479][639] = 15;
  fb.pixels[100][200] = 9;
  std::vector<std::uint32_t> pixels(graphicsWidth * graphicsHeight);
  windowRenderGraphics(fb, pixels.data());
  const std::uint32_t expected3 =
      std::uint32_t(paletteLevelTo8Bit(1)) << 16 | std::uint32_t(paletteLevelTo8Bit(32)) << 8 | paletteLevelTo8Bit(63);
  EXPECT_EQ(pixels[0], expected3);
  EXPECT_EQ(pixels[479 * 640 + 639], 0xFFFFFFu);
  EXPECT_EQ(pixels[100 * 640 + 200], 0x5555FFu);
  // The neighbour of the first pixel stays black, so one index must fill just one pixel.
  EXPECT_EQ(pixels[1], 0u);
}

}  // namespace
