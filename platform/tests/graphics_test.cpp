#include "platform/graphics.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/font.h"
#include "platform/screen_captions.h"
#include "platform/screen_dump.h"
#include "platform/text_picture.h"
#include "platform/text_screen.h"

TEST(Graphics, CaptionLinesAreSafeTextAndAModeSwitchClearsThem) {
  screenSetMode(graphicsMode);
  screenSetCaption(2, "tab\there, escape \033[2J, \xC3\xA9");
  screenSetCaption(0, std::string(200, 'x'));
  screenSetCaption(screenCaptionLines, "beyond the last line");
  screenSetCaption(-1, "before the first");
  const ScreenCaptions& captions = screenCaptions();
  EXPECT_EQ(captions.count, 3);
  EXPECT_EQ(std::string(captions.lines[0]), std::string(screenCaptionLength, 'x'));
  EXPECT_EQ(std::string(captions.lines[1]), "");
  EXPECT_EQ(std::string(captions.lines[2]), "tab?here, escape ?[2J, ??");
  // A shorter text leaves nothing of the longer one behind it.
  screenSetCaption(0, "short");
  EXPECT_EQ(std::string(captions.lines[0]), "short");
  EXPECT_EQ(captions.lines[0][6], 0);
  screenSetMode(startupMode);
  EXPECT_EQ(captions.count, 0);
  EXPECT_EQ(std::string(captions.lines[2]), "");
}

TEST(Graphics, ViewportOriginAndClipping) {
  ASSERT_NE(screenSetMode(graphicsMode), 0);
  screenSetViewport(100, 50, 109, 59);
  screenSetColour(9);
  screenPlot(0, 0);
  screenPlot(10, 0);   // right of the clip
  screenPlot(-1, 3);   // left of it
  EXPECT_EQ(framebuffer().pixels[50][100], 9);
  EXPECT_EQ(framebuffer().pixels[50][110], 0);
  EXPECT_EQ(screenPixel(0, 0), 9);
  EXPECT_EQ(screenPixel(10, 0), -1);
  EXPECT_EQ(screenPixel(2147483647, -2147483647 - 1), -1) << "far coordinates must not overflow";
  screenSetViewport(0, 0, 639, 479);
  screenSetMode(startupMode);
}

TEST(Graphics, LinesAreClosedAndClipped) {
  ASSERT_NE(screenSetMode(graphicsMode), 0);
  screenSetColour(13);
  screenMoveTo(-5, 10);
  screenLineTo(3, 10);
  screenLineTo(3, 12);
  for (int x = 0; x <= 3; ++x) EXPECT_EQ(framebuffer().pixels[10][x], 13) << x;
  EXPECT_EQ(framebuffer().pixels[11][3], 13);
  EXPECT_EQ(framebuffer().pixels[12][3], 13);
  EXPECT_EQ(framebuffer().pixels[12][4], 0);
  screenSetMode(startupMode);
}

TEST(Graphics, PaletteLevelsScaleToEightBits) {
  EXPECT_EQ(paletteLevelTo8Bit(0), 0);
  EXPECT_EQ(paletteLevelTo8Bit(63), 255);
  EXPECT_EQ(paletteLevelTo8Bit(1), 4);    // 4.05
  EXPECT_EQ(paletteLevelTo8Bit(32), 130); // 129.52
  EXPECT_EQ(paletteEntryRgb(0x003F0001), 0x0400FFu);  // blue in byte 2, red in byte 0
}

TEST(Graphics, PngDumpIsIndexedWithThePalette) {
  ASSERT_NE(screenSetMode(graphicsMode), 0);
  std::uint32_t palette[16] = {};
  palette[5] = 0x00102030;  // r 0x30, g 0x20, b 0x10
  screenSetPalette(palette);
  screenSetColour(5);
  screenPlot(1, 0);
  const std::string path = (std::filesystem::temp_directory_path() / ("veskan_graphics_test_" + std::to_string(::getpid()) + ".png")).string();
  int systemError = -1;
  ASSERT_EQ(writeGraphicsPng(path, systemError), DumpWrite::written);
  EXPECT_EQ(systemError, 0);
  screenSetMode(startupMode);

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  EXPECT_EQ(image.width, 640u);
  EXPECT_EQ(image.height, 480u);
  EXPECT_TRUE(image.format & PNG_FORMAT_FLAG_COLORMAP);
  EXPECT_EQ(image.colormap_entries, 16u);
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  std::vector<png_byte> colourmap(PNG_IMAGE_COLORMAP_SIZE(image));
  image.format = PNG_FORMAT_RGB_COLORMAP;
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, colourmap.data()));
  EXPECT_EQ(pixels[0], 0);
  EXPECT_EQ(pixels[1], 5);
  EXPECT_EQ(colourmap[5 * 3 + 0], paletteLevelTo8Bit(0x30));
  EXPECT_EQ(colourmap[5 * 3 + 1], paletteLevelTo8Bit(0x20));
  EXPECT_EQ(colourmap[5 * 3 + 2], paletteLevelTo8Bit(0x10));
  std::filesystem::remove(path);
}

TEST(Graphics, TextPngDumpIsTheScreenInItsFontAndTextColours) {
  textScreenReset();
  TextScreen& screen = textScreen();
  screen.cells[0][0] = {'A', 0x1E};     // yellow on blue
  screen.cells[24][79] = {0xC9, 0xCC};  // box corner, blinking light red on a background that counts modulo 8
  screen.row = 2;
  screen.column = 3;
  const std::string path = (std::filesystem::temp_directory_path() / "veskan_text_test.png").string();
  int systemError = -1;
  ASSERT_EQ(writeTextScreenPng(path, systemError), DumpWrite::written);
  textScreenReset();

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  EXPECT_EQ(image.width, 640u);
  EXPECT_EQ(image.height, 400u);
  EXPECT_TRUE(image.format & PNG_FORMAT_FLAG_COLORMAP);
  EXPECT_EQ(image.colormap_entries, 16u);
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  std::vector<png_byte> colourmap(PNG_IMAGE_COLORMAP_SIZE(image));
  image.format = PNG_FORMAT_RGB_COLORMAP;
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, colourmap.data()));
  std::filesystem::remove(path);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(std::uint32_t(colourmap[i * 3] << 16 | colourmap[i * 3 + 1] << 8 | colourmap[i * 3 + 2]),
              paletteEntryRgb(defaultPalette[i]))
        << "text colour " << i;
  auto cellMatches = [&](int row, int column, std::uint8_t character, int foreground, int background) {
    const std::uint8_t* glyph = fontGlyph8x16(character);
    for (int line = 0; line < textCellHeight; ++line)
      for (int x = 0; x < textCellWidth; ++x) {
        const int want = (glyph[line] & (0x80 >> x)) ? foreground : background;
        if (pixels[std::size_t((row * textCellHeight + line) * textPictureWidth + column * textCellWidth + x)] != want)
          return false;
      }
    return true;
  };
  EXPECT_TRUE(cellMatches(0, 0, 'A', 14, 1));
  // Blinking characters are shown.
  EXPECT_TRUE(cellMatches(24, 79, 0xC9, 12, 4));
  // The cursor underlines its cell in the cell's text colour (7 on a blank).
  const std::size_t cursorLine = std::size_t((1 * textCellHeight + 15) * textPictureWidth + 2 * textCellWidth);
  EXPECT_EQ(pixels[cursorLine], 7);
  EXPECT_EQ(pixels[cursorLine - textPictureWidth * 2], 0);
}

// The system's own reason reaches the caller from every writer; a picture
// without pixels is refused as such.
TEST(Graphics, DumpWritersSayWhyTheyFailed) {
  static const std::uint32_t pixel = 0;
  const std::string missing = "/nonexistent-veskan-directory/dump";
  using Writer = DumpWrite (*)(const std::string&, int&);
  const Writer graphics = [](const std::string& path, int& error) { return writeGraphicsPng(path, error); };
  const Writer rgb = [](const std::string& path, int& error) { return writeRgbPng(path, &pixel, 1, 1, error); };
  for (const Writer writer :
       {Writer(writeTextScreenDump), graphics, Writer(writeTextScreenPng), Writer(writeCaptionsDump), rgb}) {
    int systemError = 0;
    EXPECT_EQ(writer(missing, systemError), DumpWrite::cannotWrite);
    EXPECT_EQ(systemError, ENOENT);
  }
  int systemError = -1;
  EXPECT_EQ(writeRgbPng(missing, &pixel, 0, 1, systemError), DumpWrite::noPixels);
  EXPECT_EQ(systemError, 0);
}
