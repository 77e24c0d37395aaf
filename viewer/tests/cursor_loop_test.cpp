#include "viewer/cursor_loop.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "montage/map_render.h"
#include "montage/montage_file.h"
#include "platform/chart.h"
#include "platform/frontends/headless/headless.h"
#include "platform/graphics.h"
#include "platform/key_script.h"
#include "platform/keyboard.h"
#include "platform/screen_captions.h"
#include "testsupport/test_files.h"
#include "testsupport/png_dump_reader.h"
#include "matrix/correlation.h"
#include "series/load_series.h"
#include "viewer/matrix_export.h"
#include "viewer/matrix_screen.h"

namespace {

using Pixels = std::vector<std::uint8_t>;

Pixels snapshot() {
  const auto& p = framebuffer().pixels;
  return Pixels(&p[0][0], &p[0][0] + sizeof p);
}

int pixelAt(const Pixels& pixels, int x, int y) { return pixels[static_cast<std::size_t>(y * graphicsWidth + x)]; }

// A matrix screen as the viewer leaves it for the cursor loop: the three
// windows, window 1 selected, its plot area F x F pixels, the matrix painted
// by a pattern, and a map montage of four channels on the corners of 3 x 3.
struct MatrixScreen {
  int frames;
  std::vector<float> values1, values2;
  // The run S and M write, holding the screen's series and montage.
  LoadedRun loaded;
  MapSeries &series1 = loaded.files[0].series, &series2 = loaded.files[1].series;
  Montage& montage = loaded.montage;
  MatrixView view;

  // pattern(column, row) gives the matrix colour; values(file, frame, channel)
  // the map values.
  template <typename Pattern, typename Values>
  MatrixScreen(int frameCount, Pattern pattern, Values values) : frames(frameCount) {
    montage.channelCount = 4;
    montage.electrodeCount = 4;
    montage.referenceCell = -1;
    montage.gridColumns = 3;
    montage.gridRows = 3;
    montage.assignment = {0, 2, 6, 8};
    montageFindUsedChannels(montage);
    const int allocated = frames > 0 ? frames : 1;
    for (int f = 0; f < allocated; ++f) {
      for (int c = 0; c < 4; ++c) {
        values1.push_back(values(1, f, c));
        values2.push_back(values(2, f, c));
      }
    }
    EXPECT_TRUE(mapSeriesMake(series1, allocated, 4) && mapSeriesMake(series2, allocated, 4));
    std::copy(values1.begin(), values1.end(), series1.values);
    std::copy(values2.begin(), values2.end(), series2.values);
    drawScreen(pattern);
  }

  template <typename Pattern>
  void drawScreen(Pattern pattern) {
    chartStart(graphicsMode);
    chartDefineWindow(0, 0, 479, 479, 1);
    chartDefineWindow(480, 53, 639, 213, 2);
    chartDefineWindow(480, 267, 639, 427, 3);
    const float v = static_cast<float>((480.0 - frames) / 960.0);
    chartSetPlotArea(1, v, v, v, v);
    chartSetPlotArea(2, 0.1, 0.1, 0.1, 0.1);
    chartSetPlotArea(3, 0.1, 0.1, 0.1, 0.1);
    chartSelectWindow(1);
    const PlotAreaPixels area = chartPlotAreaPixels();
    view = {&series1, &series2, frames, area.left, area.bottom, v};
    view.run = &loaded;
    for (int i = 0; i < frames; ++i) {
      for (int j = 0; j < frames; ++j) {
        screenSetColour(pattern(j, i));
        screenPlot(view.x0 + j, view.y0 - i);
      }
    }
  }

  void run(const std::string& keys) {
    const KeyScript script = parseKeyScript(keys);
    ASSERT_TRUE(script.error.empty()) << script.error;
    keyBufferClear();
    headlessStart(script, std::filesystem::temp_directory_path().string());
    runCursorLoop(view, montage, RunSettings{});
    frontEndInstall(nullptr);
  }

  // Whether the readout line shows exactly this text and nothing beside it:
  // clearing the line and drawing the text again then changes no pixel.
  bool readoutShows(const char* text) const {
    const Pixels before = snapshot();
    chartSelectWindow(1);
    screenSetColour(15);
    chartText(500, 1000 - 500.0 * view.marginFraction, std::string(40, ' '), TextAlong::centre, TextAcross::middle);
    chartText(500, 1000 - 500.0 * view.marginFraction, text, TextAlong::centre, TextAcross::middle);
    return snapshot() == before;
  }

  int x(int column) const { return view.x0 + column; }
  int y(int row) const { return view.y0 - row; }
};

float uniformValues(int, int, int) { return 1.0f; }

// The matrix pixels after the loop, with the cross-hair at (column, row): every
// pixel keeps the pattern except the arms, drawn by the colour rule.
template <typename Pattern>
void expectMatrixWithCrossHairAt(const MatrixScreen& s, Pattern pattern, int column, int row) {
  auto arm = [&](int j, int i) {
    return (i == row && j >= column - 2 && j <= column + 2) || (j == column && i >= row - 2 && i <= row + 2);
  };
  int wrong = 0;
  for (int i = 0; i < s.frames; ++i) {
    for (int j = 0; j < s.frames; ++j) {
      const int under = pattern(j, i);
      const int expected = arm(j, i) ? (under >= 6 && under <= 10 ? 15 : 0) : under;
      if (framebuffer().pixels[s.y(i)][s.x(j)] != expected && ++wrong <= 5)
        ADD_FAILURE() << "pixel (" << j << ", " << i << ") is " << int(framebuffer().pixels[s.y(i)][s.x(j)])
                      << ", expected " << expected << " with the cross-hair at (" << column << ", " << row << ")";
    }
  }
}

TEST(CursorLoop, StepsStopAtTheEdgesAndOnlyTheLastWaitingKeyCounts) {
  struct Case {
    const char* keys;
    int column, row;
  };
  // F = 25.
  const Case cases[] = {
      {"Left Down", 0, 0},
      {"Right*3 Up*2 Left Down", 2, 1},
      {"Ctrl+Right Ctrl+Right Ctrl+Right", 24, 0},    // 20 is not below 14
      {"Right*3 Ctrl+Right", 13, 0},
      {"Right*14 Ctrl+Right", 24, 0},
      {"Right*13 Ctrl+Right", 23, 0},
      {"Right*30", 24, 0},
      {"Up*9 Ctrl+Down", 0, 0},
      {"Ctrl+Up Ctrl+Down", 0, 0},
      {"Up*15 Ctrl+Down", 0, 5},
      {"Ctrl+Up Ctrl+Up Ctrl+Up Up", 0, 24},
      {"Right*9 Ctrl+Left", 0, 0},
      {"Right*15 Ctrl+Left", 5, 0},
      {"{Right Right Up}", 0, 1},
      {"{Up Right} {Right Ctrl+Up}", 1, 10},
  };
  auto pattern = [](int, int) { return 3; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    MatrixScreen s(25, pattern, uniformValues);
    s.run(std::string(c.keys) + " Esc");
    expectMatrixWithCrossHairAt(s, pattern, c.column, c.row);
    char readout[64];
    std::snprintf(readout, sizeof readout, "X: %3i  Y: %3i  C: 1.000 ", c.column, c.row);
    EXPECT_TRUE(s.readoutShows(readout));
    EXPECT_EQ(chartCurrentWindow(), 1);
  }
}

TEST(CursorLoop, MovingPutsBackTheSavedPixels) {
  // Every colour differs from its neighbours, so a pixel restored from the
  // wrong place, or a centre saved after an arm was drawn, shows.
  auto pattern = [](int j, int i) { return 1 + (j * 5 + i * 3) % 14; };
  MatrixScreen s(40, pattern, uniformValues);
  s.run("Right Up Up Right Ctrl+Right Down Esc");
  expectMatrixWithCrossHairAt(s, pattern, 12, 1);
}

TEST(CursorLoop, SSavesBesideFile1AndSaysWhereInTheTitle) {
  // Under the terminal standard error waits for the screen to be given back,
  // so the title is where the user learns of the files at once.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("veskan-s-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string file1 = (dir / "one.asc").string();
  MatrixScreen s(10, [](int, int) { return 1; }, uniformValues);
  s.loaded.name1 = file1;
  s.run("S Esc");
  EXPECT_TRUE(std::filesystem::exists(dir / "one-veskan-1.npy"));
  EXPECT_TRUE(std::filesystem::exists(dir / "one-veskan-1.png"));
  EXPECT_EQ(headlessTitle(), "VESKAN: matrix saved as " + (dir / "one-veskan-1.npy").string() + " and " +
                                 (dir / "one-veskan-1.png").string());
  std::filesystem::remove_all(dir);
}

TEST(CursorLoop, MSavesThePairsMapsBesideTheMatrixFiles) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("veskan-m-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string file1 = (dir / "one.asc").string();
  MatrixScreen s(10, [](int, int) { return 1; }, uniformValues);
  s.loaded.name1 = file1;
  s.run("Right*2 Up M M Esc");
  // A second M never replaces the first.
  const std::filesystem::path first = dir / "one-veskan-maps-1.png", second = dir / "one-veskan-maps-2.png";
  EXPECT_TRUE(std::filesystem::exists(first));
  EXPECT_GT(std::filesystem::file_size(first), 1000u);
  EXPECT_EQ(headlessTitle(), "VESKAN: maps saved as " + second.string());
  std::filesystem::remove_all(dir);
}

TEST(CursorLoop, MapsFigureFinenessIsTheFiguresOwnUnlessTheSettingsSetIt) {
  MatrixScreen s(10, [](int, int) { return 1; }, uniformValues);
  const MapsFigureRequest own;
  RunSettings settings;
  const RunSide side1{"a.asc", &s.series1, {}, {}}, side2{"b.asc", &s.series2, {}, {}};
  MapsFigureRequest r = mapsFigureRequestOf(side1, side2, 1, 2, s.montage, settings);
  EXPECT_EQ(r.pngScale, own.pngScale);
  EXPECT_EQ(r.shadingPixels, own.shadingPixels);
  settings.mapsFigurePngScale = 0.25;
  settings.mapsFigureShadingPixels = 1e4;
  r = mapsFigureRequestOf(side1, side2, 1, 2, s.montage, settings);
  EXPECT_EQ(r.pngScale, 0.25);
  EXPECT_EQ(r.shadingPixels, 1e4);
}

std::vector<std::string> captionLines() {
  std::vector<std::string> lines;
  for (int line = 0; line < screenCaptions().count; ++line) lines.emplace_back(screenCaptions().lines[line]);
  return lines;
}

TEST(CursorLoop, CaptionLinesSayTheScreensTitleReadoutMapsAndKeys) {
  const std::string keys = "Arrows move (Ctrl: by 10)  Enter maps  + - contrast  S save  F1 help  Esc back";
  const std::string title = "Correlation Matrix: ONE.ASC across, two.asc up";
  struct Case {
    const char* keys;
    std::int64_t firstFrame1, firstFrame2;
    double rate1, rate2;
    std::vector<std::string> expected;
  } cases[] = {
      {"Esc", 0, 0, 0, 0,
       {title, "X:   0  Y:   0  C: 1.000   file 1 frame 0, file 2 frame 0", "Enter draws the maps of the pair", keys}},
      {"Right*3 Up Esc", 100, 0, 0, 250,
       {title, "X:   3  Y:   1  C: 1.000   file 1 frame 103, file 2 4.00 ms", "Enter draws the maps of the pair", keys}},
      {"Right Enter Right Up + Esc", 0, 20, 2048, 0,
       {title, "X:   2  Y:   1  C: 1.000   file 1 0.98 ms, file 2 frame 21",
        "Maps of X 2 (upper) and Y 1 (lower), full scale 0.333333", keys}},
      // The help screen says itself on the lines while it is up, and gives them back.
      {"Right F1 Space Esc", 0, 0, 0, 0,
       {title, "X:   1  Y:   0  C: 1.000   file 1 frame 1, file 2 frame 0", "Enter draws the maps of the pair", keys}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    MatrixScreen s(25, [](int, int) { return 3; }, uniformValues);
    s.view.fileName1 = "C:\\DATA\\ONE.ASC";
    s.view.fileName2 = "two.asc";
    s.view.time1 = {c.rate1, c.firstFrame1};
    s.view.time2 = {c.rate2, c.firstFrame2};
    s.run(c.keys);
    EXPECT_EQ(captionLines(), c.expected);
  }
}

TEST(CursorLoop, CrossHairIsLightOverTheMiddleColoursOnly) {
  // The pixel right of the centre, painted in every colour of palette 1.
  for (int under = 0; under < 16; ++under) {
    MatrixScreen s(20, [](int, int) { return 1; }, uniformValues);
    screenSetPalette(PaletteTable[0]);
    screenSetColour(under);
    screenPlot(s.x(4), s.y(3));
    s.run("Right*3 Up*3 Esc");
    EXPECT_EQ(framebuffer().pixels[s.y(3)][s.x(4)], under >= 6 && under <= 10 ? 15 : 0) << "over " << under;
  }
}

TEST(CursorLoop, ArmsOutsideWindowOneAreClippedBothWays) {
  // F = 480 fills window 1; at the top-right pair two pixels of each arm lie
  // beyond it, one of them in window 2's column.
  MatrixScreen s(480, [](int, int) { return 2; }, uniformValues);
  screenSetViewport(0, 0, 639, 479);
  screenSetColour(5);
  screenPlot(480, 0);
  screenPlot(481, 0);
  chartSelectWindow(1);
  s.run("Ctrl+Right*48 Ctrl+Up*48 Left Right Esc");
  EXPECT_EQ(framebuffer().pixels[0][480], 5);
  EXPECT_EQ(framebuffer().pixels[0][481], 5);
  EXPECT_EQ(framebuffer().pixels[0][479], 0);
  EXPECT_EQ(framebuffer().pixels[2][479], 0);
  EXPECT_EQ(framebuffer().pixels[3][479], 2);
}

TEST(CursorLoop, ReadoutFormatsThePairAndItsCorrelation) {
  // Channel values of file 2, frame 7, make the mean product 0.87312; those
  // of frame 6 a negative one, whose readout is a character longer.
  auto values = [](int file, int frame, int) {
    return file == 1 ? 1.0f : frame == 7 ? 0.87312f : frame == 6 ? -0.5f : 1.0f;
  };
  MatrixScreen s(30, [](int, int) { return 3; }, values);
  s.run("Ctrl+Right Right Right Up*6 Esc");
  EXPECT_TRUE(s.readoutShows("X:  12  Y:   6  C: -0.500 "));
  s.drawScreen([](int, int) { return 3; });
  s.run("Ctrl+Right Right Right Up*7 Esc");
  EXPECT_TRUE(s.readoutShows("X:  12  Y:   7  C: 0.873 "));
  EXPECT_FALSE(s.readoutShows("X:  12  Y:   7  C: 0.874 "));
}

// Maps that vary with the frame, so that a map of the wrong frame shows.
float frameMaps(int file, int frame, int channel) {
  const float corner[4] = {1.0f, -0.5f, 0.25f, -1.0f};
  return corner[channel] * static_cast<float>(frame + file) * 0.2f;
}

struct MapsCase {
  const char* keys;
  // What the screen must show in windows 2 and 3 afterwards, drawn directly.
  void (*expected)(MatrixScreen&, std::size_t (&labels)[2]);
};

// A label drawn where a longer one stood clears the old one first.
void drawLabel(const char* format, int frame, std::size_t& shown) {
  char label[32];
  const std::size_t length = static_cast<std::size_t>(std::snprintf(label, sizeof label, format, frame));
  if (length < shown) chartText(500, 10, std::string(shown, ' '), TextAlong::centre, TextAcross::bottom);
  chartText(500, 10, label, TextAlong::centre, TextAcross::bottom);
  shown = length;
}

// labels: the lengths of the labels already under the two maps.
void drawExpectedMaps(const MapSeries& series1, const MapSeries& series2, const Montage& montage, int column,
                      int row, float scale, const char* format, std::size_t (&labels)[2]) {
  chartSelectWindow(2);
  drawMap(mapOf(series1, column), montage, scale, 7, 0);
  chartSetColour(15);
  drawLabel(format, column, labels[0]);
  chartSelectWindow(3);
  drawMap(mapOf(series2, row), montage, scale, 7, 0);
  chartSetColour(15);
  drawLabel(format, row, labels[1]);
  chartSelectWindow(1);
}

void drawExpectedMaps(MatrixScreen& s, int column, int row, float scale, const char* format,
                      std::size_t (&labels)[2]) {
  drawExpectedMaps(s.series1, s.series2, s.montage, column, row, scale, format, labels);
}

TEST(CursorLoop, MapsOfThePairAndTheirContrastKeys) {
  const MapsCase cases[] = {
      {"Plus Minus", [](MatrixScreen&, std::size_t(&)[2]) {}},
      {"Right*11 Up*3 Enter",
       [](MatrixScreen& s, std::size_t(&l)[2]) { drawExpectedMaps(s, 11, 3, 0.5f, "  %i  ", l); }},
      // The label "9" clears the longer "  10  " under it.
      {"Ctrl+Right Enter Left Plus",
       [](MatrixScreen& s, std::size_t(&l)[2]) {
         drawExpectedMaps(s, 10, 0, 0.5f, "  %i  ", l);
         drawExpectedMaps(s, 9, 0, static_cast<float>(0.5f / 1.5), "%i", l);
       }},
      {"Up Enter Minus Minus",
       [](MatrixScreen& s, std::size_t(&l)[2]) {
         drawExpectedMaps(s, 0, 1, 0.5f, "  %i  ", l);
         const float once = static_cast<float>(0.5f * 1.5);
         drawExpectedMaps(s, 0, 1, once, "%i", l);
         drawExpectedMaps(s, 0, 1, static_cast<float>(once * 1.5), "%i", l);
       }},
      // Up is dropped for the Enter typed behind it.
      {"{Up Enter}", [](MatrixScreen& s, std::size_t(&l)[2]) { drawExpectedMaps(s, 0, 0, 0.5f, "  %i  ", l); }},
  };
  auto pattern = [](int, int) { return 4; };
  for (const MapsCase& c : cases) {
    SCOPED_TRACE(c.keys);
    MatrixScreen s(20, pattern, frameMaps);
    s.run(std::string(c.keys) + " Esc");
    EXPECT_EQ(chartCurrentWindow(), 1);
    const Pixels shown = snapshot();
    s.drawScreen(pattern);
    std::size_t labels[2] = {0, 0};
    c.expected(s, labels);
    const Pixels expected = snapshot();
    int differing = 0;
    for (int y = 0; y < graphicsHeight; ++y)
      for (int x = 480; x < graphicsWidth; ++x) differing += pixelAt(shown, x, y) != pixelAt(expected, x, y);
    EXPECT_EQ(differing, 0);
  }
}

TEST(CursorLoop, ContrastRecoversAfterAnyNumberOfPlusKeys) {
  // Far more presses than halve the scale to zero in floats: the scale stops
  // at the smallest normal float, and minus brings the contrast back.
  auto values = [](int, int, int channel) { return static_cast<float>(channel) * 0.5f - 0.75f; };
  MatrixScreen s(10, [](int, int) { return 3; }, values);
  s.run("Enter Plus*300 Minus*212 Esc");
  std::set<int> colours;
  for (int y = 53; y <= 213; ++y)
    for (int x = 480; x <= 639; ++x) {
      const int c = framebuffer().pixels[y][x];
      if (c >= 1 && c <= 14) colours.insert(c);
    }
  EXPECT_GE(colours.size(), 5u);
}

TEST(CursorLoop, WithoutFramesOnlyEscCounts) {
  MatrixScreen s(0, [](int, int) { return 3; }, uniformValues);
  const Pixels before = snapshot();
  s.run("Right Up Enter Plus Esc");
  EXPECT_TRUE(snapshot() == before);
}

// ---- the program run headless on the example files ----

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The example run worked out in this process: the montage and both series as
// the viewer loads them, and the matrix screen before the cursor loop starts.
struct ExampleScreen {
  Montage montage;
  std::array<LoadedSeries, 2> loaded;
  const MapSeries &series1 = loaded[0].series, &series2 = loaded[1].series;
  MatrixView view{};
  Pixels matrixScreen;
  bool ok = false;

  ExampleScreen() {
    const std::string examples = std::string(VESKAN_SOURCE_DIR) + "/examples/";
    int systemError = 0;
    std::string cause;
    if (readMontage(examples + "1020.loc", montage, systemError, cause) != MontageRead::ok) return;
    const std::array<SeriesSource, 2> sources{SeriesSource{examples + "rest1.asc", {}, 400},
                                              SeriesSource{examples + "rest2.asc", {}, 400}};
    SeriesFailure failure;
    ok = loadSeries(sources, montage, {}, loaded, failure) == SeriesLoad::ok && series1.frames == 400;
    if (!ok) return;
    view = setUpMatrixScreen("examples/rest1.asc   ", "examples/rest2.asc   ", series1, series2, 400);
    drawCorrelationMatrix(view, montage, RunSettings{});
    matrixScreen = snapshot();
  }
  ~ExampleScreen() {
    chartEnd();
  }

  std::string readout(int column, int row) const {
    char text[64];
    std::snprintf(text, sizeof text, "X: %3i  Y: %3i  C: %5.3f ", column, row,
                  mapCorrelation(mapOf(series1, column), mapOf(series2, row), montage.usedChannels, true));
    return text;
  }

  // Window 1 with the cross-hair on (column, row) and its readout, where the
  // readout `before` stood, the rest of the screen as in `screen`.
  Pixels withCursor(const Pixels& screen, int column, int row, const std::string& before = "") {
    restore(screen);
    chartSelectWindow(1);
    screenSetColour(15);
    chartText(500, 1000 - 500.0 * view.marginFraction, std::string(before.size(), ' '), TextAlong::centre,
              TextAcross::middle);
    chartText(500, 1000 - 500.0 * view.marginFraction, readout(column, row), TextAlong::centre, TextAcross::middle);
    const int x = view.x0 + column, y = view.y0 - row;
    const Pixels under = snapshot();
    for (int k = -2; k <= 2; ++k) {
      screenSetColour(crossOver(pixelAt(under, x + k, y)));
      screenPlot(x + k, y);
      screenSetColour(crossOver(pixelAt(under, x, y + k)));
      screenPlot(x, y + k);
    }
    return snapshot();
  }

  Pixels withMaps(const Pixels& screen, int column, int row, float scale, const char* labelFormat) {
    restore(screen);
    drawExpectedMaps(series1, series2, montage, column, row, scale, labelFormat, labels);
    return snapshot();
  }
  std::size_t labels[2] = {0, 0};

  static int crossOver(int under) { return under >= 6 && under <= 10 ? 15 : 0; }
  static void restore(const Pixels& screen) { std::memcpy(framebuffer().pixels, screen.data(), screen.size()); }
};

void expectDumpShows(const IndexedPng& dump, const Pixels& expected, const char* name) {
  ASSERT_TRUE(dump.ok) << name;
  ASSERT_EQ(dump.width, graphicsWidth) << name;
  ASSERT_EQ(dump.height, graphicsHeight) << name;
  for (int i = 0; i < 16; ++i) {
    const std::uint32_t rgb = paletteEntryRgb(PaletteTable[0][i]);
    EXPECT_EQ(dump.palette.at(static_cast<std::size_t>(i)), rgb) << name << " palette " << i;
  }
  int differing = 0;
  for (int y = 0; y < graphicsHeight; ++y)
    for (int x = 0; x < graphicsWidth; ++x)
      if (dump.at(x, y) != pixelAt(expected, x, y) && ++differing <= 5)
        ADD_FAILURE() << name << ": pixel (" << x << ", " << y << ") is " << dump.at(x, y) << ", expected "
                      << pixelAt(expected, x, y);
  EXPECT_EQ(differing, 0) << name;
}

TEST(CursorLoopEndToEnd, MovesMapsAndContrastOnTheExampleFiles) {
  const std::string program = std::string(VESKAN_BINARY_DIR) + "/veskan";
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "the program is not built";
  TemporaryDirectory dir;
  const std::string keys =
      "Enter F10 dump:start Right*3 Up*2 Ctrl+Right dump:moved Enter dump:maps Plus dump:plus Esc dump:form Esc y";
  const std::string command = "cd " + std::string(VESKAN_SOURCE_DIR) + " && " + program +
                              " --ui=headless --dump-dir=" + dir.path.string() + " --keys='" + keys +
                              "' examples/rest1.asc examples/rest2.asc 400 examples/1020.loc 1 1 </dev/null "
                              ">/dev/null 2>" + (dir.path / "stderr.txt").string();
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << readText(dir.path / "stderr.txt");

  ExampleScreen example;
  ASSERT_TRUE(example.ok);
  const Pixels start = example.withCursor(example.matrixScreen, 0, 0);
  expectDumpShows(readIndexedPng((dir.path / "start.png").string()), start, "start");
  // Moving puts the pixels under the first cross-hair back.
  const Pixels moved = example.withCursor(example.matrixScreen, 13, 2, example.readout(0, 0));
  expectDumpShows(readIndexedPng((dir.path / "moved.png").string()), moved, "moved");
  const Pixels maps = example.withMaps(moved, 13, 2, 0.5f, "  %i  ");
  expectDumpShows(readIndexedPng((dir.path / "maps.png").string()), maps, "maps");
  const Pixels plus = example.withMaps(maps, 13, 2, static_cast<float>(0.5f / 1.5), "%i");
  expectDumpShows(readIndexedPng((dir.path / "plus.png").string()), plus, "plus");
  EXPECT_NE(maps, plus) << "plus changes the contrast";

  // Back on the form, which shows the frames used.
  const std::string form = readText(dir.path / "form.txt");
  const std::size_t label = form.find("Frames:");
  ASSERT_NE(label, std::string::npos) << form;
  EXPECT_EQ(form.substr(label, 14), "Frames:    400");
}

}  // namespace
