#include "montage/map_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/chart.h"
#include "platform/graphics.h"

namespace {

constexpr int background = 15;  // never a map colour with 7 steps

// Graphics mode with the screen filled in a colour no map pixel takes, so
// that every pixel the renderer touches shows.
struct Canvas {
  Canvas() {
    screenSetMode(graphicsMode);
    std::memset(framebuffer().pixels, background, sizeof framebuffer().pixels);
  }
  ~Canvas() { screenSetMode(startupMode); }
};

Montage squareMontage(int columns, int rows, std::vector<std::int16_t> assignment) {
  Montage m;
  m.channelCount = static_cast<std::int16_t>(assignment.size());
  m.electrodeCount = m.channelCount;
  m.referenceCell = -1;
  m.gridColumns = static_cast<std::int16_t>(columns);
  m.gridRows = static_cast<std::int16_t>(rows);
  m.assignment = std::move(assignment);
  montageFindUsedChannels(m);
  return m;
}

// The w x h block of the screen at (x, y) as rows of hex digits, '.' for untouched.
std::vector<std::string> picture(int x, int y, int w, int h) {
  std::vector<std::string> rows;
  for (int r = 0; r < h; ++r) {
    std::string row;
    for (int c = 0; c < w; ++c) {
      const int colour = framebuffer().pixels[y + r][x + c];
      row += colour == background ? '.' : "0123456789abcdef"[colour];
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(MapRender, PixelColourBandsWithGainTwo) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float value;
    int colour;
  };
  // gain 2: each colour spans 0.5 of map value, positive values the low colours.
  const Case cases[] = {
      {0.0f, 8},     {0.3f, 7},  {-0.3f, 8},  {5.0f, 1},   {-5.0f, 14}, {0.5f, 7},  {0.25f, 7},
      {0.5000001f, 6}, {-0.5f, 9}, {3.0f, 2},   {3.25f, 1},  {-3.0f, 14}, {-2.75f, 13},
      {1e30f, 1},    {-1e30f, 14}, {inf, 1},   {-inf, 14},  {std::nanf(""), 8},
  };
  Canvas canvas;
  int x = 0;
  for (const Case& c : cases) {
    plotMapPixel(x, 3, c.value, 2.0f, 7);
    EXPECT_EQ(framebuffer().pixels[3][x], c.colour) << "value " << c.value;
    ++x;
  }
  // The clamp holds however large the gain: no integer conversion overflows.
  EXPECT_EQ(mapPixelColour(1.0f, inf, 7), 1);
  EXPECT_EQ(mapPixelColour(0.0f, inf, 7), 8);
  EXPECT_EQ(mapPixelColour(-1.0f, std::numeric_limits<float>::max(), 7), 14);
  EXPECT_EQ(mapPixelColour(1.0f, 1.0f, 0), 0) << "without steps the upper bound wins";
}

TEST(MapRender, SquareIsShadedBilinearlyAtItsPixelPositions) {
  // W = 4, corners top-left 0, top-right 4, bottom-left 8, bottom-right 0:
  // v = l + 2k - 3lk/4; (2, 2) is the mean of the corners, 3.  Gains of 1 and
  // -1 put the colour edges on whole values from both sides, so the whole
  // values below must come out exact.
  const Montage m = squareMontage(2, 2, {0, 1, 2, 3});
  const float map[] = {0, 4, 8, 0};
  {
    Canvas canvas;
    screenSetViewport(100, 200, 300, 300);
    renderMap(map, m, 1, 2, 4, 1.0f, 7, 0);
    screenSetViewport(0, 0, 639, 479);
    EXPECT_EQ(picture(100, 200, 6, 7),
              (std::vector<std::string>{"......", "......", ".8765.", ".6555.", ".4455.", ".2345.", "......"}));
  }
  {
    Canvas canvas;
    renderMap(map, m, 0, 0, 4, -1.0f, 7, 0);
    EXPECT_EQ(picture(0, 0, 5, 5),
              (std::vector<std::string>{"89ab.", "aaaa.", "cbba.", "ecba.", "....."}));
  }
}

TEST(MapRender, TriangleCasesDrawTheirPixelsWithOrWithoutTheDiagonal) {
  struct Case {
    const char* name;
    std::vector<std::int16_t> nodes;  // the marked corners of a 2 x 2 grid
    std::vector<std::string> drawn;
  };
  const std::vector<Case> cases = {
      {"all four", {0, 1, 2, 3}, {"8888", "8888", "8888", "8888"}},
      {"7: no bottom-right", {0, 1, 2}, {"8888", "888.", "88..", "8..."}},
      {"11: no bottom-left", {0, 1, 3}, {"8888", ".888", "..88", "...8"}},
      {"13: no top-right", {0, 2, 3}, {"....", "8...", "88..", "888."}},
      {"14: no top-left", {1, 2, 3}, {"...8", "..88", ".888", "8888"}},
      {"two corners", {0, 3}, {"....", "....", "....", "...."}},
  };
  for (const Case& c : cases) {
    Canvas canvas;
    const Montage m = squareMontage(2, 2, c.nodes);
    const std::vector<float> zeros(c.nodes.size(), 0.0f);
    renderMap(zeros.data(), m, 0, 0, 4, 2.0f, 7, 0);
    EXPECT_EQ(picture(0, 0, 4, 4), c.drawn) << c.name;
  }
}

TEST(MapRender, TriangleShadingIsThePlaneThroughItsThreeCorners) {
  // Corners 0, 2, 4 with the bottom-right missing: it becomes 2 + 4 - 0 = 6,
  // and v = l/2 + k along the triangle; gain 1 shows whole steps.
  Canvas canvas;
  const Montage m = squareMontage(2, 2, {0, 1, 2});
  const float map[] = {0, 2, 4};
  renderMap(map, m, 0, 0, 4, 1.0f, 7, 0);
  EXPECT_EQ(picture(0, 0, 4, 4), (std::vector<std::string>{"8776", "766.", "65..", "5..."}));
}

TEST(MapRender, GridsOutsideTheLimitsDrawNothing) {
  struct Case {
    int columns, rows;
  };
  const Case cases[] = {{1, 5}, {5, 1}, {0, 0}, {-3, 4}, {128, 128}, {4096, 4}};
  for (const Case& c : cases) {
    Canvas canvas;
    Montage m = squareMontage(c.columns, c.rows, {0});
    const float map[] = {1.0f};
    screenSetColour(9);
    renderMap(map, m, 0, 0, 3, 2.0f, 7, 4);
    EXPECT_EQ(picture(0, 0, 8, 8), std::vector<std::string>(8, "........")) << c.columns << " x " << c.rows;
    EXPECT_EQ(screenColour(), 4);
  }
  // The largest grid the buffers allow is drawn.
  Canvas canvas;
  Montage m = squareMontage(126, 130, {0, 1, 126, 127});
  const float map[] = {0, 0, 0, 0};
  renderMap(map, m, 0, 0, 1, 2.0f, 7, 0);
  EXPECT_EQ(framebuffer().pixels[0][0], 8);
}

TEST(MapRender, SpacingZeroOrHugeDrawsNothingAndEndsInTheEndColour) {
  const Montage m = squareMontage(2, 2, {0, 1, 2, 3});
  const float map[] = {1, 1, 1, 1};
  for (int spacing : {0, -4, std::numeric_limits<int>::max()}) {
    Canvas canvas;
    renderMap(map, m, 0, 0, spacing, 2.0f, 7, 11);
    EXPECT_EQ(picture(0, 0, 4, 4), std::vector<std::string>(4, "....")) << spacing;
    EXPECT_EQ(screenColour(), 11);
  }
}

// A chart window whose plot area is the whole window (x1, y1)-(x2, y2).
void selectPlainWindow(int x1, int y1, int x2, int y2) {
  chartStart(graphicsMode);
  std::memset(framebuffer().pixels, background, sizeof framebuffer().pixels);
  chartDefineWindow(x1, y1, x2, y2, 4);
  chartSetPlotArea(4, 0, 0, 0, 0);
  chartSelectWindow(4);
}

void expectWindowViewportAndColour(int x1, int y1, int x2, int y2, int colour) {
  const Viewport& vp = framebuffer().viewport;
  EXPECT_EQ(vp.left, x1);
  EXPECT_EQ(vp.top, y1);
  EXPECT_EQ(vp.right, x2);
  EXPECT_EQ(vp.bottom, y2);
  EXPECT_EQ(screenColour(), colour);
}

TEST(MapRender, DrawMapCentresTheGridWithOneSpacingBothWays) {
  // Plot area 127 wide and 128 high, 5 x 5 nodes: spacing min(31, 32) = 31,
  // offsets 1 and 2, squares over pixels 1..124 across and 2..125 down.
  std::vector<std::int16_t> everyNode;
  for (int n = 0; n < 25; ++n) everyNode.push_back(static_cast<std::int16_t>(n));
  const Montage m = squareMontage(5, 5, everyNode);
  const std::vector<float> zeros(25, 0.0f);
  selectPlainWindow(100, 50, 227, 178);
  drawMap(zeros.data(), m, 0.5f, 7, 3);
  int wrong = 0;
  for (int y = 40; y < 190; ++y) {
    for (int x = 90; x < 240; ++x) {
      const bool inside = x >= 101 && x <= 224 && y >= 52 && y <= 175;
      wrong += framebuffer().pixels[y][x] != (inside ? 8 : background);
    }
  }
  EXPECT_EQ(wrong, 0);
  expectWindowViewportAndColour(100, 50, 227, 178, 3);
  chartEnd();
}

TEST(MapRender, DrawMapWithoutRoomOrWithAFlatGridDrawsNothing) {
  struct Case {
    int columns, rows, windowSize;
  };
  // A grid one node wide would divide by zero; a plot area smaller than the
  // grid gives spacing 0.
  const Case cases[] = {{1, 5, 100}, {5, 1, 100}, {5, 5, 3}};
  for (const Case& c : cases) {
    const Montage m = squareMontage(c.columns, c.rows, {0, 1, 2, 3, 4});
    const float map[] = {1, 1, 1, 1, 1};
    selectPlainWindow(10, 10, 10 + c.windowSize, 10 + c.windowSize);
    drawMap(map, m, 0.5f, 7, 6);
    EXPECT_EQ(picture(0, 0, 120, 120), std::vector<std::string>(120, std::string(120, '.')));
    expectWindowViewportAndColour(10, 10, 10 + c.windowSize, 10 + c.windowSize, 6);
    chartEnd();
  }
}

TEST(MapRender, ScaleZeroOrTinyStillGivesAColourToEveryPixel) {
  // A zero scale would divide by zero; a tiny one overflows the float gain.
  const Montage m = squareMontage(2, 2, {0, 1, 2, 3});
  const float map[] = {1, -1, 0, 0};
  for (float scale : {0.0f, -0.0f, 1e-45f}) {
    selectPlainWindow(0, 0, 4, 4);
    drawMap(map, m, scale, 7, 0);
    for (const std::string& row : picture(0, 0, 4, 4))
      for (char c : row) EXPECT_TRUE(c != '.' && c != '0') << "scale " << scale;
    chartEnd();
  }
}

}  // namespace
