#include "viewer/overview_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "matrix/block_means.h"
#include "matrix/matrix.h"
#include "platform/chart.h"
#include "platform/frontends/headless/headless.h"
#include "platform/graphics.h"
#include "platform/key_script.h"
#include "platform/keyboard.h"
#include "testsupport/test_files.h"
#include "matrix/correlation.h"
#include "viewer/matrix_screen.h"
#include "viewer/overview_epochs.h"
#include "viewer/view_export.h"

namespace {

// Two series of F random maps of six channels (channel 4 excluded), scaled as
// the loading scales them.  Slowly drifting maps give the block means a
// spread of colours.
struct Series {
  Montage montage = testMontage(6, {4});
  std::vector<float> values1, values2;
  MapSeries series1, series2;
  int frames;

  explicit Series(int f) : frames(f) {
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    float drift[6] = {};
    for (int s = 0; s < 2; ++s) {
      std::vector<float>& v = s == 0 ? values1 : values2;
      for (int frame = 0; frame < f; ++frame)
        for (int c = 0; c < 6; ++c) {
          drift[c] += 0.05f * noise(random);
          v.push_back(drift[c] + 0.3f * noise(random));
        }
      EXPECT_TRUE(matrixNormaliseSeries(v.data(), f, 6, montage.usedChannels, 1));
    }
    EXPECT_TRUE(mapSeriesMake(series1, f, 6) && mapSeriesMake(series2, f, 6));
    std::copy(values1.begin(), values1.end(), series1.values);
    std::copy(values2.begin(), values2.end(), series2.values);
  }
};

TEST(BlockMeans, AreThePlainMeansOfThePairsBitForBit) {
  const Series s(1000);
  const struct {
    MatrixBlockGrid grid;
    bool polarityOn;
    int threads;
  } cases[] = {
      {{0, 1000, 0, 1000, 3}, true, 0},     // the overview: 334 blocks, the last one frame wide
      {{0, 1000, 0, 1000, 3}, false, 1},    // magnitudes
      {{123, 400, 555, 400, 1}, true, 3},   // one pixel a pair
      {{7, 301, 600, 399, 2}, false, 0},    // a grid off the origin, last blocks smaller both ways
      {{990, 10, 0, 1000, 69}, true, 0},    // blocks larger than the grid across
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.grid.block);
    const int width = matrixGridWidth(c.grid), height = matrixGridHeight(c.grid);
    MatrixPanel panel;
    ASSERT_TRUE(matrixPanelMake(panel, mapOf(s.series1, c.grid.firstColumn), c.grid.columns, 6,
                                s.montage.usedChannels, c.threads));
    std::vector<float> means(std::size_t(width) * std::size_t(height), -9.0f);
    // In two calls, as the screen draws in bands.
    const int half = height / 2;
    ASSERT_TRUE(matrixBlockMeans(panel, s.series2.values, 6, s.montage.usedChannels, c.grid, 0, half, c.polarityOn,
                                 means.data(), c.threads));
    ASSERT_TRUE(matrixBlockMeans(panel, s.series2.values, 6, s.montage.usedChannels, c.grid, half, height - half,
                                 c.polarityOn, means.data() + std::size_t(half) * std::size_t(width), c.threads));
    int wrong = 0;
    for (int k = 0; k < height; ++k)
      for (int i = 0; i < width; ++i) {
        const int b = c.grid.block;
        const ViewportPair block{c.grid.firstColumn + i * b, c.grid.firstRow + k * b,
                                 std::min(c.grid.firstColumn + (i + 1) * b, c.grid.firstColumn + c.grid.columns) - 1,
                                 std::min(c.grid.firstRow + (k + 1) * b, c.grid.firstRow + c.grid.rows) - 1};
        const float expected = plainBlockMean(s.series1, s.series2, s.montage, c.polarityOn, block);
        const float got = means[std::size_t(k) * std::size_t(width) + std::size_t(i)];
        if (std::memcmp(&expected, &got, sizeof got) != 0 && ++wrong <= 3)
          ADD_FAILURE() << "block (" << i << ", " << k << "): " << got << " instead of " << expected;
      }
  }
  // The grid's rows past the asked band and a panel of other columns are refused.
  const MatrixBlockGrid grid{0, 1000, 0, 1000, 3};
  MatrixPanel panel;
  ASSERT_TRUE(matrixPanelMake(panel, s.series1.values, 999, 6, s.montage.usedChannels, 0));
  std::vector<float> means(334);
  EXPECT_FALSE(matrixBlockMeans(panel, s.series2.values, 6, s.montage.usedChannels, grid, 0, 1, true, means.data(), 0));
  ASSERT_TRUE(matrixPanelMake(panel, s.series1.values, 1000, 6, s.montage.usedChannels, 0));
  EXPECT_FALSE(matrixBlockMeans(panel, s.series2.values, 6, s.montage.usedChannels, grid, 333, 2, true, means.data(), 0));
}

TEST(Overview, ReadoutNamesThePairOrTheBlock) {
  EXPECT_EQ(viewportReadout({12, 7, 12, 7}, 0.87312), "X:  12  Y:   7  C: 0.873 ");
  EXPECT_EQ(viewportReadout({9996, 4998, 10037, 5039}, -0.25), "X: 9996-10037  Y: 4998-5039  C: -0.250 ");
  EXPECT_EQ(viewportReadout({19992, 0, 19999, 41}, 0.5), "X: 19992-19999  Y: 0-41  C: 0.500 ");
  // In milliseconds of the file where its rate is known, as the axes count them.
  EXPECT_EQ(viewportReadout({0, 10, 74, 84}, 0.065, {500, 0}, {500, 1000}), "X: 0-148 ms  Y: 2020-2168 ms  C: 0.065 ");
  EXPECT_EQ(viewportReadout({3, 3, 3, 3}, 1, {2048, 0}, {}), "X: 1.5 ms  Y: 3  C: 1.000 ");
}

// The overview screen run on a key script, as the headless front end runs it.
struct OverviewRun {
  Series s;
  RunSettings settings;
  explicit OverviewRun(int frames, float enhancement = 1.0f, bool polarityOn = true)
      : s(frames), settings{0, enhancement, polarityOn} {}

  // typedAhead: keys in the buffer before the screen is drawn.
  void run(const std::string& keys, std::initializer_list<KeyCode> typedAhead = {}) {
    const KeyScript script = parseKeyScript(keys);
    ASSERT_TRUE(script.error.empty()) << script.error;
    keyBufferClear();
    headlessStart(script, std::filesystem::temp_directory_path().string());
    for (const KeyCode key : typedAhead) keyPushCode(key);
    // The run owns copies of the series, as a loaded run owns its own.
    LoadedRun loaded;
    loaded.name1 = "a.asc";
    loaded.name2 = "b.asc";
    loaded.montage = s.montage;
    loaded.settings = settings;
    for (int i = 0; i < 2; ++i) {
      const std::vector<float>& values = i == 0 ? s.values1 : s.values2;
      ASSERT_TRUE(mapSeriesMake(loaded.files[std::size_t(i)].series, s.frames, 6));
      std::copy(values.begin(), values.end(), loaded.files[std::size_t(i)].series.values);
    }
    runOverview(loaded, s.frames);
    frontEndInstall(nullptr);
  }

  // The pixels of window 1's matrix against the view's blocks in the screen's
  // colours, except under the cross-hair; rows from `fromRow` on are expected
  // to be background (a drawing stopped there).
  void expectView(const MatrixViewport& v, int fromRow = 1 << 30) const {
    chartSelectWindow(1);
    const PlotAreaPixels plot = chartPlotAreaPixels();
    const int width = matrixGridWidth(v.grid), height = matrixGridHeight(v.grid);
    ASSERT_EQ(plot.right - plot.left + 1, width);
    int wrong = 0;
    for (int k = 0; k < height; ++k)
      for (int i = 0; i < width; ++i) {
        const bool arm = (k == v.row && std::abs(i - v.column) <= 2) || (i == v.column && std::abs(k - v.row) <= 2);
        if (arm) continue;
        MatrixViewport at = v;
        at.column = i;
        at.row = k;
        const int expected =
            k >= fromRow ? 0
                         : correlationColour(enhanceCorrelation(plainBlockMean(s.series1, s.series2, s.montage,
                                                                               settings.polarityOn,
                                                                               viewportPairUnder(at)),
                                                                settings.enhancement),
                                             settings.polarityOn);
        const int got = framebuffer().pixels[plot.bottom - k][plot.left + i];
        if (got != expected && ++wrong <= 3)
          ADD_FAILURE() << "pixel (" << i << ", " << k << ") is " << got << ", expected " << expected;
      }
  }
};

TEST(Overview, DrawsTheBlockMeansAndZoomsToThePairsColours) {
  OverviewRun r(1000, 1.5f);
  r.run("Esc");
  r.expectView(viewportOverview(1000));
  // PgUp: one pixel a pair about pair (0, 0); the colours are those the
  // one-pixel-a-pair screen gives each pair.
  r.run("Up*20 Right*30 PgUp Esc");
  const MatrixViewport zoomed = viewportZoomIn(viewportOverview(1000, 90, 60));
  ASSERT_EQ(zoomed.grid.block, 1);
  r.expectView(zoomed);
  {
    chartSelectWindow(1);
    const PlotAreaPixels plot = chartPlotAreaPixels();
    const ViewportPair p = viewportPairUnder(zoomed);
    const int i = 5, k = 7;
    const int pairColour = correlationColour(
        enhanceCorrelation(float(mapCorrelation(mapOf(r.s.series1, p.column - zoomed.column + i),
                                                mapOf(r.s.series2, p.row - zoomed.row + k), r.s.montage.usedChannels, true)),
                           1.5f),
        true);
    EXPECT_EQ(framebuffer().pixels[plot.bottom - k][plot.left + i], pairColour);
  }
  r.settings.polarityOn = false;
  r.run("PgUp PgUp PgDn Esc");
  r.expectView(viewportOverview(1000));
}

// The overview's margins hold its text whatever the frame count: at 7900
// frames (b 20, 395 pixels) the tick labels left of and under the matrix, the
// title at the top and the readout under it, and no two of them on one row.
TEST(Overview, ItsMarginsHoldTheTickLabelsTitleAndReadout) {
  for (const int frames : {7900, 801}) {
    SCOPED_TRACE(frames);
    OverviewRun r(frames);
    r.run("Esc");
    chartSelectWindow(1);
    const PlotAreaPixels plot = chartPlotAreaPixels();
    const auto& px = framebuffer().pixels;
    const auto lit = [&](int x0, int x1, int y0, int y1) {
      int n = 0;
      for (int y = std::max(0, y0); y <= std::min(graphicsHeight - 1, y1); ++y)
        for (int x = std::max(0, x0); x <= std::min(479, x1); ++x) n += px[y][x] == 15;
      return n;
    };
    // Rows of text in the top margin: the title's and the readout's, apart.
    std::vector<int> textRows;
    for (int y = 0; y < plot.top - 4; ++y)
      if (lit(plot.left, plot.right, y, y) > 0) textRows.push_back(y);
    ASSERT_FALSE(textRows.empty());
    int runs = 1;
    for (std::size_t i = 1; i < textRows.size(); ++i) runs += textRows[i] > textRows[i - 1] + 1;
    EXPECT_EQ(runs, 2) << "the title and the readout, each on rows of its own";
    EXPECT_GT(lit(0, plot.left - 10, plot.top, plot.bottom), 100) << "the tick labels of the rows";
    EXPECT_GT(lit(plot.left, plot.right, plot.bottom + 6, plot.bottom + 16), 100) << "the tick labels of the columns";
    EXPECT_GT(lit(plot.left, plot.right, graphicsHeight - 12, graphicsHeight - 1), 10) << "file 1's name";
    // Text stays inside the window: nothing is cut at its left edge.
    EXPECT_EQ(lit(0, 0, plot.top, plot.bottom), 0);
  }
}

TEST(Overview, KeysTypedWhileAViewIsDrawnAreNotLostAndEscStopsTheDrawing) {
  // 2000 frames: the overview's b 5, level 1 (b 2) kept from the overview's
  // pass, level 2 (one pixel a pair) computed in bands of 25 rows.
  OverviewRun r(2000);
  const MatrixViewport level2 = viewportZoomIn(viewportZoomIn(viewportOverview(2000)));
  ASSERT_EQ(level2.grid.block, 1);
  // The keys come together: the arrows arrive while level 2 is drawn and are
  // acted on after it, in order.
  r.run("{PgUp PgUp Right Right Up} Esc");
  r.expectView(viewportMove(viewportMove(level2, 1, 0, 2), 0, 1, 1));
  // Esc while a view is drawn stops it after its first band; the next Esc leaves.
  r.run("{PgUp PgUp Esc} Esc");
  r.expectView(level2, 25);
  // The same for the overview's own pass, which Home takes up again.
  r.run("Esc", {Key::esc});
  r.expectView(viewportOverview(2000), 25);
  r.run("PgUp Home Esc", {Key::esc});
  r.expectView(viewportOverview(2000));
  // Level 1 from the kept pass has the means a view computed alone would have.
  r.run("PgUp Esc");
  r.expectView(viewportZoomIn(viewportOverview(2000)));
}

}  // namespace

namespace {

TEST(ViewExport, FilesGoToTheExportDirectoryBesideFileOneOrHere) {
  const std::string dir = std::filesystem::temp_directory_path().string();
  const struct {
    std::string file1, exportDirectory, stem;
    bool moved;
  } cases[] = {
      {dir + "/rec.edf", "", dir + "/rec", false},
      {dir + "/rec.edf  ", "/data/out", "/data/out/rec", false},
      {dir + "/rec.edf", "/data/out/", "/data/out/rec", false},
      {"rec.asc", "", "rec", false},
      // A blank inside the name is kept; only the form's padding goes.
      {dir + "/my rec.edf   ", "", dir + "/my rec", false},
      {"my rec 2.asc", "/data/out", "/data/out/my rec 2", false},
      // A directory that cannot be written (here: none at all) sends them to
      // the current directory, and the message says so.
      {"/no/such/directory/rec.asc", "", "rec", true},
  };
  for (const auto& c : cases) {
    bool moved = !c.moved;
    EXPECT_EQ(exportStem(c.file1, c.exportDirectory, &moved), c.stem) << c.file1;
    EXPECT_EQ(moved, c.moved) << c.file1;
  }
  MatrixViewport v = viewportAt(20000, 1, 10000, 5000);
  EXPECT_EQ(viewNameNote(v), "-X5000-14999-Y0-9999-b25");
}

}  // namespace

namespace {

TEST(OverviewEpochs, WordsBreakAtBlanksWithinTheLines) {
  const struct {
    const char* words;
    std::size_t width, lines;
    std::vector<std::string> out;
  } cases[] = {
      {"ERP of 3 of 7 epochs (4 off the end)", 16, 5, {"ERP of 3 of 7", "epochs (4 off", "the end)"}},
      {"ERP of 4 of 4 epochs", 16, 5, {"ERP of 4 of 4", "epochs"}},
      {"ERP of 4 of 4 epochs", 20, 5, {"ERP of 4 of 4 epochs"}},
      // Beyond the lines the last says it is cut; a word beyond a line is cut at it.
      {"ERP of 100 of 120 epochs (15 rejected, 5 off the end)", 16, 2, {"ERP of 100 of", "120 epochs (15~"}},
      {"ERP of 12345678901234567890", 8, 3, {"ERP of", "12345678", "9012345~"}},
      {"", 16, 5, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(overviewEpochLines(c.words, c.width, c.lines), c.out) << c.words;
}

// The overview of an average of epochs says of how many under each file's
// map; the rest of the screen is that of a run read as it is.
TEST(OverviewEpochs, EachFilesCountsStandUnderItsMapAndNothingElseChanges) {
  const Series s(600);
  std::vector<std::uint8_t> screens[2];
  for (int epoched = 0; epoched < 2; ++epoched) {
    headlessStart(KeyScript{}, std::filesystem::temp_directory_path().string());
    LoadedRun run;
    run.name1 = "a.edf";
    run.name2 = "b.edf";
    run.montage = s.montage;
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(mapSeriesMake(run.files[std::size_t(i)].series, s.frames, 6));
      const std::vector<float>& values = i == 0 ? s.values1 : s.values2;
      std::copy(values.begin(), values.end(), run.files[std::size_t(i)].series.values);
      if (epoched) {
        EpochCounts counts;
        counts.brief = i == 0 ? "ERP of 3 of 7 epochs (4 off the end)" : "ERP of 4 of 4 epochs";
        run.files[std::size_t(i)].epochs = counts;
      }
    }
    drawOverviewStart(run);
    const Framebuffer& fb = framebuffer();
    screens[epoched].assign(&fb.pixels[0][0], &fb.pixels[0][0] + sizeof fb.pixels);
    chartEnd();
    frontEndInstall(nullptr);
  }
  // Lit pixels in rows of the column beside the matrix.
  const auto lit = [&](int epoched, int top, int bottom) {
    int count = 0;
    for (int y = top; y <= bottom; ++y)
      for (int x = 480; x < 640; ++x) count += screens[epoched][std::size_t(y) * 640 + std::size_t(x)] != 0;
    return count;
  };
  const MatrixScreenRectangle map1 = mapWindowRectangle(1), map2 = mapWindowRectangle(2);
  EXPECT_EQ(lit(0, map1.bottom + 1, map2.top - 1) + lit(0, map2.bottom + 1, 479), 0);
  // Three lines of file 1's words, two of file 2's, each band clear of the windows.
  EXPECT_EQ(lit(1, map1.bottom + 1, map1.bottom + 2) + lit(1, map2.bottom + 1, map2.bottom + 2), 0);
  EXPECT_GT(lit(1, map1.bottom + 3, map1.bottom + 12), 0);
  EXPECT_GT(lit(1, map1.bottom + 23, map1.bottom + 32), 0);
  EXPECT_EQ(lit(1, map1.bottom + 33, map2.top - 1), 0);
  EXPECT_GT(lit(1, map2.bottom + 13, map2.bottom + 22), 0);
  EXPECT_EQ(lit(1, map2.bottom + 23, 479), 0);
  EXPECT_EQ(lit(1, 0, map1.top - 1), 0) << "the corner above the upper map is K's legend's";
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const bool words = x >= 480 && ((y > map1.bottom && y < map2.top) || y > map2.bottom);
      if (!words) {
        ASSERT_EQ(screens[0][std::size_t(y) * 640 + std::size_t(x)], screens[1][std::size_t(y) * 640 + std::size_t(x)])
            << x << ", " << y;
      }
    }
}

}  // namespace
