#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/chart.h"
#include "platform/font.h"
#include "platform/graphics.h"
#include "testsupport/test_files.h"
#include "matrix/correlation.h"
#include "matrix/matrix.h"
#include "series/map_series.h"
#include "viewer/matrix_export.h"
#include "viewer/matrix_screen.h"

namespace {

// Both series hold the same smooth maps, so the diagonal correlates fully.
struct Screen {
  Montage montage = testMontage(8, {5});
  MapSeries series1, series2;
  MatrixView view{};

  Screen(int frames, int palette, const char* name1 = "C:\\DATA\\FIRST.ASC   ", const char* name2 = "D:SECOND.ASC") {
    EXPECT_TRUE(mapSeriesMake(series1, frames, 8) && mapSeriesMake(series2, frames, 8));
    for (int f = 0; f < frames; ++f) {
      for (int c = 0; c < 8; ++c) mapOf(series1, f)[c] = mapOf(series2, f)[c] = float(std::sin(f * 0.05 + c));
      matrixNormaliseSeries(mapOf(series1, f), 1, montage.channelCount, montage.usedChannels, 1);
      matrixNormaliseSeries(mapOf(series2, f), 1, montage.channelCount, montage.usedChannels, 1);
    }
    RunSettings settings;
    settings.paletteIndex = std::int16_t(palette);
    view = setUpMatrixScreen(name1, name2, series1, series2, frames);
    drawCorrelationMatrix(view, montage, settings);
  }
  ~Screen() {
    chartEnd();
  }
};

int pixel(int x, int y) { return framebuffer().pixels[y][x]; }

// Whether the screen shows text in colour 15 on 0, horizontal from its
// top-left corner, or upward from its bottom-left corner.
::testing::AssertionResult showsText(int x, int y, const std::string& text, bool upward = false) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint8_t* glyph = fontGlyph8x8(std::uint8_t(text[i]));
    for (int row = 0; row < 8; ++row)
      for (int column = 0; column < 8; ++column) {
        const int sx = upward ? x + row : x + int(i) * 9 + column;
        const int sy = upward ? y - int(i) * 9 - column : y + row;
        const int expected = (glyph[row] & (0x80 >> column)) ? 15 : 0;
        if (pixel(sx, sy) != expected)
          return ::testing::AssertionFailure() << "'" << text << "' differs at pixel (" << sx << ", " << sy << ")";
      }
  }
  return ::testing::AssertionSuccess();
}

bool matrixColour(int c) { return c >= 1 && c <= 14; }

// S on series that do not hold the run in the montage's channels says so in
// its own words, never that memory ran out, and leaves no file behind.
TEST(MatrixScreen, SavingSeriesThatDoNotFitTheMontageSaysSo) {
  const TemporaryDirectory dir;
  LoadedRun run;
  run.name1 = "first.asc   ";
  run.name2 = "D:SECOND.ASC";
  run.settings.exportDirectory = dir.path.string();
  for (LoadedSeries& file : run.files) {
    ASSERT_TRUE(mapSeriesMake(file.series, 16, 8));
    for (int f = 0; f < 16; ++f)
      for (int c = 0; c < 8; ++c) mapOf(file.series, f)[c] = float(std::sin(f * 0.05 + c));
  }
  std::string values, figure, cause;
  run.montage = testMontage(9);
  EXPECT_EQ(exportMatrix(run, values, figure, cause), MatrixExport::mismatched);
  EXPECT_EQ(cause, "the series do not hold the view's frames in the montage's channels");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));
  run.montage = testMontage(8, {5});
  ASSERT_EQ(exportMatrix(run, values, figure, cause), MatrixExport::saved) << cause;
  EXPECT_TRUE(std::filesystem::exists(values) && std::filesystem::exists(figure));
  EXPECT_EQ(std::filesystem::path(values).filename(), "first-veskan-1.npy");
}

TEST(MatrixScreen, HundredFramesLayout) {
  Screen screen(100, 0);
  EXPECT_EQ(screen.view.x0, 190);
  EXPECT_EQ(screen.view.y0, 289);
  EXPECT_FLOAT_EQ(screen.view.marginFraction, 380.0f / 960.0f);
  EXPECT_EQ(chartCurrentWindow(), 1);
  EXPECT_EQ(std::memcmp(framebuffer().palette, PaletteTable[0], sizeof framebuffer().palette), 0);

  // The matrix fills 190..289 both ways and nothing around it.
  for (int y = 189; y <= 290; ++y)
    for (int x = 189; x <= 290; ++x) {
      const bool inside = x >= 190 && x <= 289 && y >= 190 && y <= 289;
      ASSERT_EQ(matrixColour(pixel(x, y)), inside) << x << ", " << y;
    }
  for (int j = 0; j < 100; ++j) EXPECT_EQ(pixel(190 + j, 289 - j), 1) << "diagonal " << j;

  // Axes: row 308 and column 171, across and along the matrix.
  for (int x = 190; x <= 289; ++x) EXPECT_EQ(pixel(x, 308), 15) << x;
  for (int y = 190; y <= 289; ++y) EXPECT_EQ(pixel(171, y), 15) << y;
  // Ticks every 10 frames, two pixels long; the labelled ones (0, 50, 100) reach further.
  for (int k = 1; k <= 10; ++k) {
    const int x = 190 + int(std::floor(k * 10 * 99 / 100.0 + 0.49999));
    EXPECT_EQ(pixel(x, 310), 15) << "x tick " << k;
    const int y = 289 - int(std::floor(k * 10 * 99 / 100.0 + 0.49999));
    EXPECT_EQ(pixel(170, y), 15) << "y tick " << k;
  }
  for (int x = 190; x <= 289; ++x) EXPECT_EQ(pixel(x, 311) == 15, x == 190 || x == 239 || x == 289) << x;
  for (int y = 190; y <= 289; ++y) EXPECT_EQ(pixel(169, y) == 15, y == 289 || y == 240 || y == 190) << y;

  // Labels: below the x axis, centred on their ticks; left of the y axis,
  // right-aligned; each a pixel clear of its tick.
  EXPECT_TRUE(showsText(186, 313, "0"));
  EXPECT_TRUE(showsText(239 - 8, 313, "50"));
  EXPECT_TRUE(showsText(289 - 13, 313, "100"));
  EXPECT_TRUE(showsText(168 - 7, 289 - 4, "0"));
  EXPECT_TRUE(showsText(168 - 16, 240 - 4, "50"));
  EXPECT_TRUE(showsText(168 - 25, 190 - 4, "100"));

  // Titles and names.
  EXPECT_TRUE(showsText(239 - 80, 10, "Correlation Matrix"));
  EXPECT_TRUE(showsText(239 - 40, 394 - 4, "FIRST.ASC"));
  EXPECT_TRUE(showsText(85 - 4, 240 + 44, "SECOND.ASC", true));
  // Windows 2 and 3 are 159 x 160: the title centre lies at 480 + 79, its top 157 above the bottom.
  EXPECT_TRUE(showsText(559 - 40, 213 - 157, "FIRST.ASC"));
  EXPECT_TRUE(showsText(559 - 44, 427 - 157, "SECOND.ASC"));
}

TEST(MatrixScreen, FullWindowMatrixWithClippedFrame) {
  Screen screen(480, 3);
  EXPECT_EQ(screen.view.x0, 0);
  EXPECT_EQ(screen.view.y0, 479);
  EXPECT_EQ(screen.view.marginFraction, 0.0f);
  int outside = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 480; ++x) outside += !matrixColour(pixel(x, y));
  EXPECT_EQ(outside, 0);
  for (int j = 0; j < 480; ++j) EXPECT_EQ(pixel(j, 479 - j), 1) << j;
  // The palette-4 frame lies outside window 1 and is clipped away entirely.
  for (int y = 0; y < 480; ++y) EXPECT_NE(pixel(480, y), 13) << y;
}

TEST(MatrixScreen, SingleFrame) {
  Screen screen(1, 3);
  EXPECT_EQ(screen.view.x0, 239);
  EXPECT_EQ(screen.view.y0, 240);
  // The pixel, and the colour-13 frame one pixel outside it.
  for (int y = 239; y <= 241; ++y)
    for (int x = 238; x <= 240; ++x) EXPECT_EQ(pixel(x, y), x == 239 && y == 240 ? 1 : 13) << x << ", " << y;
  // No ticks, only the label 0 on each axis.
  const int xAxisRow = 479 - 215, yAxisColumn = 215;
  EXPECT_EQ(pixel(239, xAxisRow), 15);
  EXPECT_EQ(pixel(240, xAxisRow), 15);
  EXPECT_TRUE(showsText(239 - 4, xAxisRow + 2, "0"));
  EXPECT_TRUE(showsText(yAxisColumn - 1 - 7, 240 - 4, "0"));
}

TEST(MatrixScreen, PalettesOtherThanFourHaveNoFrame) {
  for (int palette : {0, 1, 2, 4, 5}) {
    Screen screen(100, palette);
    EXPECT_EQ(std::memcmp(framebuffer().palette, PaletteTable[palette], sizeof framebuffer().palette), 0);
    for (int x = 189; x <= 290; ++x) EXPECT_EQ(pixel(x, 290), 0) << palette << ": " << x;
  }
  Screen framed(100, 3);
  for (int x = 189; x <= 290; ++x) {
    EXPECT_EQ(pixel(x, 290), 13) << x;
    EXPECT_EQ(pixel(x, 189), 13) << x;
  }
}

}  // namespace
