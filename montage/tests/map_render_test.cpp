#include "montage/map_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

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
  m.colourSteps = 7;
  m.assignment = std::move(assignment);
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
    renderMap(map, m, 1, 2, 4, 1.0f, 0);
    screenSetViewport(0, 0, 639, 479);
    EXPECT_EQ(picture(100, 200, 6, 7),
              (std::vector<std::string>{"......", "......", ".8765.", ".6555.", ".4455.", ".2345.", "......"}));
  }
  {
    Canvas canvas;
    renderMap(map, m, 0, 0, 4, -1.0f, 0);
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
    renderMap(zeros.data(), m, 0, 0, 4, 2.0f, 0);
    EXPECT_EQ(picture(0, 0, 4, 4), c.drawn) << c.name;
  }
}

TEST(MapRender, TriangleShadingIsThePlaneThroughItsThreeCorners) {
  // Corners 0, 2, 4 with the bottom-right missing: it becomes 2 + 4 - 0 = 6,
  // and v = l/2 + k along the triangle; gain 1 shows whole steps.
  Canvas canvas;
  const Montage m = squareMontage(2, 2, {0, 1, 2});
  const float map[] = {0, 2, 4};
  renderMap(map, m, 0, 0, 4, 1.0f, 0);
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
    renderMap(map, m, 0, 0, 3, 2.0f, 4);
    EXPECT_EQ(picture(0, 0, 8, 8), std::vector<std::string>(8, "........")) << c.columns << " x " << c.rows;
    EXPECT_EQ(screenColour(), 4);
  }
  // The largest grid the buffers allow is drawn.
  Canvas canvas;
  Montage m = squareMontage(126, 130, {0, 1, 126, 127});
  const float map[] = {0, 0, 0, 0};
  renderMap(map, m, 0, 0, 1, 2.0f, 0);
  EXPECT_EQ(framebuffer().pixels[0][0], 8);
}

TEST(MapRender, SpacingZeroOrHugeDrawsNothingAndEndsInTheEndColour) {
  const Montage m = squareMontage(2, 2, {0, 1, 2, 3});
  const float map[] = {1, 1, 1, 1};
  for (int spacing : {0, -4, std::numeric_limits<int>::max()}) {
    Canvas canvas;
    renderMap(map, m, 0, 0, spacing, 2.0f, 11);
    EXPECT_EQ(picture(0, 0, 4, 4), std::vector<std::string>(4, "....")) << spacing;
    EXPECT_EQ(screenColour(), 11);
  }
}

}  // namespace
