#include "platform/chart.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/chart_ticks.h"
#include "platform/frontends/headless/headless.h"
#include "platform/graphics.h"

namespace {

std::vector<int> tickIndices(double intercept, double spacing, double low, double high) {
  std::vector<int> ks;
  for (const ChartTick& t : chartTicks(intercept, spacing, low, high)) ks.push_back(t.k);
  return ks;
}

TEST(ChartTicks, PlacementTable) {
  struct Case {
    double intercept, spacing, low, high;
    std::vector<int> ks;
  } cases[] = {
      {0, 10, 0, 100, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},  // the last tick on the range end
      {0, 10, 0, 99, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {0, 10, 0, 1, {}},                                 // range shorter than one spacing
      {0, 10, 0, 0, {}},
      {50, 20, 0, 100, {1, 2, -1, -2}},                  // both sides of an inner intercept
      {0, 0.1, 0, 0.3, {1, 2, 3}},                       // 3 x 0.1 is a hair above 0.3
      {0, 0, 0, 100, {}},                                // no spacing
      {0, -5, 0, 100, {}},
      {0, 10, 100, 0, {}},                               // an empty range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "intercept " << c.intercept << " spacing " << c.spacing << " range " << c.low
                                    << ".." << c.high);
    EXPECT_EQ(tickIndices(c.intercept, c.spacing, c.low, c.high), c.ks);
  }
}

TEST(ChartTicks, TickValuesAreMultiplesNotSums) {
  // Summing 0.1 a thousand times drifts; intercept + k x spacing does not.
  const std::vector<ChartTick> ticks = chartTicks(0, 0.1, 0, 100);
  ASSERT_EQ(ticks.size(), 1000u);
  EXPECT_EQ(ticks[999].value, 1000 * 0.1);
  EXPECT_EQ(chartTicks(0, 1e-9, 0, 1).size(), std::size_t(chartMaxTicksPerSide));
}

TEST(ChartTicks, LabelTexts) {
  struct Case {
    double value;
    int everyNth;
    double spacing;
    const char* text;
  } cases[] = {
      {0, 5, 10, "0"},          {50, 5, 10, "50"},     {100, 5, 10, "100"},   {0.5, 5, 0.1, "0.50"},
      {2.5, 1, 0.5, "2.50"},     {7, 1, 1, "7.0"},      {-20, 2, 10, "-20"},   {3e-17, 5, 0.1, "0.00"},
      {-1e-17, 1, 1, "0.0"},    {-0.0, 5, 10, "0"},    {1000, 1, 1000, "1000"}, {0.001, 1, 0.001, "0.0010"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(chartLabelText(c.value, c.everyNth, c.spacing), c.text)
        << c.value << " every " << c.everyNth << " x " << c.spacing;
}

class Chart : public ::testing::Test {
 protected:
  void SetUp() override { chartStart(18); }
  void TearDown() override { chartEnd(); }
  static int pixel(int x, int y) { return framebuffer().pixels[y][x]; }
};

TEST_F(Chart, PlotAreaRoundsMarginsToPixels) {
  chartDefineWindow(0, 0, 479, 479, 1);
  struct Case {
    double l, t, r, b;
    PlotAreaPixels expected;
  } cases[] = {
      {0, 0, 0, 0, {0, 479, 479, 0}},
      {0.1, 0.1, 0.1, 0.1, {48, 431, 431, 48}},  // 47.9 rounds up
      {0.5, 0.5, 0.5, 0.5, {239, 240, 240, 239}},  // 239.5 stays 239: the rounding adds 0.49999
      {0.25, 0, 0, 0.75, {120, 120, 479, 0}},
  };
  for (const Case& c : cases) {
    chartSetPlotArea(1, c.l, c.t, c.r, c.b);
    const PlotAreaPixels p = chartPlotAreaPixels();
    EXPECT_EQ(p.left, c.expected.left) << c.l;
    EXPECT_EQ(p.bottom, c.expected.bottom) << c.b;
    EXPECT_EQ(p.right, c.expected.right) << c.r;
    EXPECT_EQ(p.top, c.expected.top) << c.t;
  }
}

TEST_F(Chart, WindowsSetTheViewportAndClearInsideTheirEdge) {
  chartDefineWindow(480, 53, 639, 213, 2);
  chartSetPlotArea(2, 0.1, 0.1, 0.1, 0.1);
  EXPECT_EQ(chartCurrentWindow(), 2);
  const Viewport& vp = framebuffer().viewport;
  EXPECT_EQ(vp.left, 480);
  EXPECT_EQ(vp.top, 53);
  chartClearWindow(6);
  EXPECT_EQ(screenColour(), 6);
  EXPECT_EQ(pixel(481, 54), 6);
  EXPECT_EQ(pixel(638, 212), 6);
  for (auto [x, y] : {std::pair{480, 100}, {639, 100}, {500, 53}, {500, 213}}) EXPECT_EQ(pixel(x, y), 0) << x << "," << y;

  chartViewPlotArea(2);
  EXPECT_EQ(vp.left, 496);
  EXPECT_EQ(vp.top, 69);
  screenPlot(0, 0);
  EXPECT_EQ(pixel(496, 69), 6);
  chartViewWindow(2);
  EXPECT_EQ(vp.left, 480);
  chartDefineWindow(0, 0, 479, 479, 1);
  chartSelectWindow(2);
  EXPECT_EQ(chartCurrentWindow(), 2);
  EXPECT_EQ(vp.right, 639);
}

TEST_F(Chart, TextIsOpaqueAndCoversAnOlderTextOfEqualLength) {
  chartDefineWindow(0, 0, 479, 479, 1);
  chartSetColour(15);
  chartText(500, 500, "88888", TextAlong::centre, TextAcross::middle);
  chartText(500, 500, "-----", TextAlong::centre, TextAcross::middle);
  chartSetColour(15);
  chartText(500, 500, "     ", TextAlong::centre, TextAcross::middle);
  int lit = 0;
  for (int y = 200; y < 280; ++y)
    for (int x = 180; x < 300; ++x) lit += pixel(x, y) != 0;
  EXPECT_EQ(lit, 0);
  EXPECT_EQ(screenColour(), 15);
}

TEST_F(Chart, TextJustification) {
  chartDefineWindow(0, 0, 479, 479, 1);
  chartSetColour(15);
  // A full block shows the whole cell: 2 characters span 17 pixels.
  struct Case {
    TextAlong along;
    TextAcross across;
    int left, top;
  } cases[] = {{TextAlong::start, TextAcross::bottom, 239, 233},
               {TextAlong::centre, TextAcross::middle, 231, 236},
               {TextAlong::end, TextAcross::top, 223, 240}};
  for (const Case& c : cases) {
    chartClearWindow(0);
    chartSetColour(15);
    chartText(500, 500, "\xDB\xDB", c.along, c.across);  // anchor (239, 240)
    int left = 999, top = 999, right = -1, bottom = -1;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 480; ++x)
        if (pixel(x, y) == 15) {
          left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
        }
    EXPECT_EQ(left, c.left) << static_cast<int>(c.along);
    EXPECT_EQ(top, c.top) << static_cast<int>(c.across);
    EXPECT_EQ(right - left, 16);
    EXPECT_EQ(bottom - top, 7);
  }
}

TEST_F(Chart, UpwardTextRunsBottomToTopTurnedLeft) {
  chartDefineWindow(0, 0, 479, 479, 1);
  chartSetColour(15);
  chartTextDirection(TextDirection::upward);
  // The upper half block: its top row turns into the left column.
  chartText(0, 0, "\xDF\xDF", TextAlong::start, TextAcross::top);  // anchor (0, 479), the text's top edge at x = 0
  chartTextDirection(TextDirection::horizontal);
  for (int y = 479 - 16; y <= 479; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool gap = y == 479 - 8;
      EXPECT_EQ(pixel(x, y), !gap && x < 4 ? 15 : 0) << x << ", " << y;
    }
  }
  EXPECT_EQ(pixel(0, 479 - 17), 0);
}

TEST_F(Chart, AxisWithTicksAndLabels) {
  chartDefineWindow(0, 0, 479, 479, 1);
  chartSetPlotArea(1, 0.25, 0.25, 0.25, 0.25);  // plot 120..359 both ways
  chartSetColour(15);
  chartScale(-1, 0, 1, 10);
  chartSetIntercepts(0, 0);
  chartXAxis(0.5, AxisSide::low);
  chartXLabels(2, AxisSide::low);
  // The x axis on the plot's bottom row, a tick at -1, -0.5, 0.5, 1; labels at -1 and 1 only
  // (the intercept 0 is inside the range, so it has none).
  for (int x = 120; x <= 359; ++x) ASSERT_EQ(pixel(x, 359), 15) << x;
  for (int x : {120, 180, 299, 359}) EXPECT_EQ(pixel(x, 360), 15) << x;
  EXPECT_EQ(pixel(239, 360), 0);
  // Labelled ticks are 7 pixels long (3 % of 239), the labels' top 8 below the axis.
  EXPECT_EQ(pixel(120, 366), 15);
  EXPECT_EQ(pixel(180, 366), 0);
  int labelPixels = 0;
  for (int y = 367; y < 375; ++y)
    for (int x = 100; x < 140; ++x) labelPixels += pixel(x, y) == 15;
  EXPECT_GT(labelPixels, 0);
  for (int x = 200; x < 280; ++x)
    for (int y = 360; y < 380; ++y) EXPECT_EQ(pixel(x, y), 0) << "no label near the intercept " << x << "," << y;
}

TEST(ChartStart, RefusedModeEndsTheProgramWithTheMessage) {
  const std::string path = ::testing::TempDir() + "chart_start_stdout.txt";
  EXPECT_EXIT(
      {
        std::freopen(path.c_str(), "w", stdout);
        headlessStart(KeyScript{}, ::testing::TempDir());
        headlessRefuseGraphics(true);
        chartStart(18);
      },
      ::testing::ExitedWithCode(0), "");
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "HARDWARE DOES NOT SUPPORT THE SELECTED MODE");
  std::remove(path.c_str());
}

}  // namespace
