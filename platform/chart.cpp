/*
 * Draws charts into the framebuffer from one static state that holds a fixed set of window records
 * and the number of the current one. Defining a window resets its record and selects it; margins
 * then give its plot area, and chartScale ties world coordinates to that area. Axes are drawn
 * next, and the label calls come after them because they reuse the tick spacing the axis calls
 * store. World and grid positions are turned into absolute screen pixels first, and the drawing
 * helpers convert those to the viewport's own coordinates.
 */
#include "platform/chart.h"

#include <cmath>
#include <cstdint>

#include "platform/chart_ticks.h"
#include "platform/console.h"
#include "platform/font.h"
#include "platform/frontend.h"
#include "platform/graphics.h"

namespace {

constexpr int windowCount = 11;
constexpr int cellSize = 8;
// Eight glyph columns and one column of gap.
constexpr int cellAdvance = 9;

// The mapping keeps its own copy of the plot area, so new margins do not move axes and ticks until
// chartScale is called again.
struct WorldMapping {
  double x0 = 0, y0 = 0, x1 = 1000, y1 = 1000;
  PlotAreaPixels plot{};  // the plot area the mapping was made for
};

// Margins are fractions of the window's width or height. The tick spacings stay 0 until an axis is
// drawn, and chartTicks returns no ticks for 0.
struct ChartWindowRecord {
  int x1 = 0, y1 = 0, x2 = graphicsWidth - 1, y2 = graphicsHeight - 1;
  double marginLeft = 0, marginTop = 0, marginRight = 0, marginBottom = 0;
  PlotAreaPixels plot{0, graphicsHeight - 1, graphicsWidth - 1, 0};
  WorldMapping world;
  // The y axis stands at x = xIntercept and the x axis at y = yIntercept; ticks are counted from
  // the same point.
  double xIntercept = 0, yIntercept = 0;
  double xTickSpacing = 0, yTickSpacing = 0;
};

struct ChartState {
  ChartWindowRecord windows[windowCount];
  int current = 0;
  TextDirection textDirection = TextDirection::horizontal;
};

ChartState chart;

// p(v) = floor(v + 0.49999): a position to the nearest pixel, with an exact
// half (and anything less than 0.00001 above it) going down.  Arguments come
// from callers' doubles; the clamp keeps the conversion defined for any of them.
int pixelRound(double v) {
  const double r = std::floor(v + 0.49999);
  // Written as a negation so that NaN also ends here instead of reaching the conversion to int.
  if (!(r > -1e6)) return -1000000;
  if (r > 1e6) return 1000000;
  return int(r);
}

ChartWindowRecord& currentWindow() { return chart.windows[chart.current]; }

bool validWindow(int n) { return n >= 0 && n < windowCount; }

// Only the plot area changes here, not the mapping. Sizes are last pixel minus first: a window
// from 0 to 639 with left and right margins of 0.1 has 63.9 rounded to 64, so the plot runs from
// 64 to 575.
void placePlotArea(ChartWindowRecord& w) {
  const int width = w.x2 - w.x1, height = w.y2 - w.y1;
  w.plot.left = w.x1 + pixelRound(width * w.marginLeft);
  w.plot.bottom = w.y2 - pixelRound(height * w.marginBottom);
  w.plot.right = w.x2 - pixelRound(width * w.marginRight);
  w.plot.top = w.y1 + pixelRound(height * w.marginTop);
}

// World coordinates to screen pixels through the mapping of the last scale.
int worldToScreenX(const ChartWindowRecord& w, double x) {
  const WorldMapping& m = w.world;
  // An empty world range would divide by zero; it collapses onto the left edge instead.
  if (m.x1 == m.x0) return m.plot.left;
  // With world 0 to 1000 on pixels 64 to 575, x = 500 gives 255.5, which rounds down to 255, so
  // pixel 319. A descending range also works, as the signs cancel.
  return m.plot.left + pixelRound((x - m.x0) * (m.plot.right - m.plot.left) / (m.x1 - m.x0));
}

int worldToScreenY(const ChartWindowRecord& w, double y) {
  const WorldMapping& m = w.world;
  if (m.y1 == m.y0) return m.plot.bottom;
  // Subtracted from the bottom because world y grows upward and screen y downward.
  return m.plot.bottom - pixelRound((y - m.y0) * (m.plot.bottom - m.plot.top) / (m.y1 - m.y0));
}

// Drawing in screen pixels through the graphics layer's viewport, which keeps
// the clipping.
void plotScreen(int sx, int sy) {
  const Viewport& vp = framebuffer().viewport;
  screenPlot(sx - vp.left, sy - vp.top);
}

void lineScreen(int sx1, int sy1, int sx2, int sy2) {
  const Viewport& vp = framebuffer().viewport;
  screenMoveTo(sx1 - vp.left, sy1 - vp.top);
  screenLineTo(sx2 - vp.left, sy2 - vp.top);
}

// One character cell, opaque: background colour 0 under the glyph.  (sx, sy)
// is the cell's top-left corner for horizontal text and its bottom-left corner
// for upward text, whose glyphs are turned a quarter to the left.
void drawCell(std::uint8_t character, int sx, int sy, TextDirection direction, int ink, int cellWidth) {
  const std::uint8_t* glyph = fontGlyph8x8(character);
  for (int row = 0; row < cellSize; ++row) {
    for (int column = 0; column < cellWidth; ++column) {
      // The high bit is the leftmost pixel. Columns from 8 on have no glyph bits and are painted
      // as background.
      const bool set = column < cellSize && (glyph[row] & (0x80 >> column));
      screenSetColour(set ? ink : 0);
      if (direction == TextDirection::upward)
        plotScreen(sx + row, sy - column);
      else
        plotScreen(sx + column, sy + row);
    }
  }
}

// Text position on the 0..1000 grid of the current viewport to screen pixels.
int gridToScreenX(double x) {
  const Viewport& vp = framebuffer().viewport;
  return vp.left + pixelRound(x * (vp.right - vp.left) / 1000.0);
}

int gridToScreenY(double y) {
  const Viewport& vp = framebuffer().viewport;
  return vp.bottom - pixelRound(y * (vp.bottom - vp.top) / 1000.0);
}

// Text at screen pixel (sx, sy) with the justification of chartText.
void drawText(int sx, int sy, std::string_view text, TextAlong along, TextAcross across, TextDirection direction) {
  if (text.empty()) return;
  // Kept because drawCell changes the drawing colour for each pixel; it is put back after the
  // loop.
  const int ink = screenColour();
  // The last cell has no gap after it: five characters take 5 x 9 - 1 = 44 pixels. Centred text
  // then starts 22 pixels before its point, and end-aligned text 43 before, so its last pixel
  // falls on the point.
  const long long length = static_cast<long long>(text.size()) * cellAdvance - (cellAdvance - cellSize);
  const int extent = int(length > 100000 ? 100000 : length);
  const int start = along == TextAlong::centre ? extent / 2 : along == TextAlong::end ? extent - 1 : 0;
  const int shift = across == TextAcross::bottom ? cellSize - 1 : across == TextAcross::middle ? cellSize / 2 : 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int offset = int(i) * cellAdvance - start;
    // Cells this far along lie off the screen for a point on it, so a very long text ends early.
    if (offset > graphicsWidth + graphicsHeight) break;
    // The gap to the next cell is painted too, so a new text covers an old one.
    const int width = i + 1 < text.size() ? cellAdvance : cellSize;
    const auto c = static_cast<std::uint8_t>(text[i]);
    // For upward text the advance goes up the screen and the shift across goes to the left.
    if (direction == TextDirection::upward)
      drawCell(c, sx - shift, sy - offset, direction, ink, width);
    else
      drawCell(c, sx + offset, sy - shift, direction, ink, width);
  }
  screenSetColour(ink);
  frontEndScreenChanged();
}

// A length given as a fraction of the plot area's height or width, in pixels.
int fractionOfHeight(const ChartWindowRecord& w, double fraction) {
  // Measured on the mapping's plot area, so tick lengths agree with the axes they are drawn on.
  return pixelRound(fraction * (w.world.plot.bottom - w.world.plot.top));
}

int fractionOfWidth(const ChartWindowRecord& w, double fraction) {
  return pixelRound(fraction * (w.world.plot.right - w.world.plot.left));
}

// Labels sit a little beyond the end of their tick; after rounding to whole
// pixels the two can meet, so at least one pixel is kept free between them.
int labelGap(int tickLength, int gap) { return gap > tickLength ? gap : tickLength + 1; }

double lowOf(double a, double b) { return a < b ? a : b; }
double highOf(double a, double b) { return a < b ? b : a; }

}  // namespace

void chartStart(int mode) {
  if (screenSetMode(mode) == 0) consoleFatal("HARDWARE DOES NOT SUPPORT THE SELECTED MODE", exitSuccess);
  // A fresh state, so no window from an earlier chart survives; the viewport is then opened to the
  // whole screen.
  chart = ChartState{};
  screenSetViewport(0, 0, graphicsWidth - 1, graphicsHeight - 1);
}

void chartEnd() {
  chart = ChartState{};
  screenSetMode(startupMode);
}

void chartDefineWindow(int x1, int y1, int x2, int y2, int n) {
  if (!validWindow(n)) return;
  ChartWindowRecord& w = chart.windows[n];
  // Redefining a window drops its margins, scale, intercepts and tick spacings.
  w = ChartWindowRecord{};
  w.x1 = x1;
  w.y1 = y1;
  w.x2 = x2;
  w.y2 = y2;
  placePlotArea(w);
  // Lets the default world of 0 to 1000 be used before any chartScale.
  w.world.plot = w.plot;
  chartSelectWindow(n);
}

void chartSelectWindow(int n) {
  if (!validWindow(n)) return;
  chart.current = n;
  chartViewWindow(n);
}

void chartSetPlotArea(int n, double left, double top, double right, double bottom) {
  if (!validWindow(n)) return;
  ChartWindowRecord& w = chart.windows[n];
  w.marginLeft = left;
  w.marginTop = top;
  w.marginRight = right;
  w.marginBottom = bottom;
  placePlotArea(w);
}

void chartClearWindow(int colour) {
  const ChartWindowRecord& w = currentWindow();
  // The clearing colour stays the drawing colour afterwards, so text that follows needs its own
  // chartSetColour.
  screenSetColour(colour);
  // The whole window less its outermost pixels, clipped to the screen.
  Framebuffer& fb = framebuffer();
  const int left = w.x1 + 1 < 0 ? 0 : w.x1 + 1;
  const int top = w.y1 + 1 < 0 ? 0 : w.y1 + 1;
  const int right = w.x2 - 1 >= graphicsWidth ? graphicsWidth - 1 : w.x2 - 1;
  const int bottom = w.y2 - 1 >= graphicsHeight ? graphicsHeight - 1 : w.y2 - 1;
  // Pixels are written directly, past the viewport, so a viewport narrowed to the plot area does
  // not limit the clearing; the clamps above keep the loops on the screen. A window too small to
  // have an interior gives empty loops.
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) fb.pixels[y][x] = static_cast<std::uint8_t>(colour & 15);
  frontEndScreenChanged();
}

void chartSetColour(int colour) { screenSetColour(colour); }

void chartWindowTitle(std::string_view title) {
  // Titles stay horizontal whatever chartTextDirection has set, and their place follows the
  // current viewport.
  drawText(gridToScreenX(500), gridToScreenY(980), title, TextAlong::centre, TextAcross::top,
           TextDirection::horizontal);
}

void chartScale(double x0, double y0, double x1, double y1) {
  ChartWindowRecord& w = currentWindow();
  w.world.x0 = x0;
  w.world.y0 = y0;
  w.world.x1 = x1;
  w.world.y1 = y1;
  // Takes over the plot area as it is now, so margins have to be set before this call.
  w.world.plot = w.plot;
}

void chartSetIntercepts(double xIntercept, double yIntercept) {
  ChartWindowRecord& w = currentWindow();
  w.xIntercept = xIntercept;
  w.yIntercept = yIntercept;
}

void chartXAxis(double tickSpacing, AxisSide side) {
  ChartWindowRecord& w = currentWindow();
  w.xTickSpacing = tickSpacing;
  const int axisY = worldToScreenY(w, w.yIntercept);
  lineScreen(w.world.plot.left, axisY, w.world.plot.right, axisY);
  // Screen y grows downward, so ticks on the low side, below the axis, have a positive length.
  const int length = fractionOfHeight(w, 0.015) * (side == AxisSide::low ? 1 : -1);
  // chartTicks returns nothing when low exceeds high, so the ends of a descending scale are put in
  // order first.
  for (const ChartTick& tick : chartTicks(w.xIntercept, tickSpacing, lowOf(w.world.x0, w.world.x1),
                                          highOf(w.world.x0, w.world.x1))) {
    const int x = worldToScreenX(w, tick.value);
    lineScreen(x, axisY, x, axisY + length);
  }
}

void chartYAxis(double tickSpacing, AxisSide side) {
  ChartWindowRecord& w = currentWindow();
  w.yTickSpacing = tickSpacing;
  const int axisX = worldToScreenX(w, w.xIntercept);
  lineScreen(axisX, w.world.plot.bottom, axisX, w.world.plot.top);
  const int length = fractionOfWidth(w, 0.01) * (side == AxisSide::low ? -1 : 1);
  for (const ChartTick& tick : chartTicks(w.yIntercept, tickSpacing, lowOf(w.world.y0, w.world.y1),
                                          highOf(w.world.y0, w.world.y1))) {
    const int y = worldToScreenY(w, tick.value);
    lineScreen(axisX, y, axisX + length, y);
  }
}

void chartXLabels(int everyNth, AxisSide side) {
  ChartWindowRecord& w = currentWindow();
  // Also keeps the remainder below from dividing by zero.
  if (everyNth < 1) return;
  const double low = lowOf(w.world.x0, w.world.x1), high = highOf(w.world.x0, w.world.x1);
  std::vector<ChartTick> ticks = chartTicks(w.xIntercept, w.xTickSpacing, low, high);
  // The intercept carries a label only where the axis begins or ends.
  if (w.xIntercept == low || w.xIntercept == high) ticks.push_back({0, w.xIntercept});
  const int axisY = worldToScreenY(w, w.yIntercept);
  const int down = side == AxisSide::low ? 1 : -1;
  const int tickLength = fractionOfHeight(w, 0.03);
  // On a plot 100 pixels high both 3 and 3.5 round to 3, and labelGap makes the gap 4. The sign is
  // applied afterwards, since labelGap compares plain lengths.
  const int gap = labelGap(tickLength, fractionOfHeight(w, 0.035)) * down;
  for (const ChartTick& tick : ticks) {
    // Counted from the intercept on both sides: with everyNth 2, ticks -4, -2, 2 and 4 are
    // labelled.
    if (tick.k % everyNth != 0) continue;
    const int x = worldToScreenX(w, tick.value);
    drawText(x, axisY + gap, chartLabelText(tick.value, everyNth, w.xTickSpacing), TextAlong::centre,
             side == AxisSide::low ? TextAcross::top : TextAcross::bottom, TextDirection::horizontal);
    // Labelled ticks are drawn over again at twice the fraction chartXAxis uses, which makes them
    // stand out.
    lineScreen(x, axisY, x, axisY + tickLength * down);
  }
}

void chartYLabels(int everyNth, AxisSide side) {
  ChartWindowRecord& w = currentWindow();
  if (everyNth < 1) return;
  const double low = lowOf(w.world.y0, w.world.y1), high = highOf(w.world.y0, w.world.y1);
  std::vector<ChartTick> ticks = chartTicks(w.yIntercept, w.yTickSpacing, low, high);
  if (w.yIntercept == low || w.yIntercept == high) ticks.push_back({0, w.yIntercept});
  const int axisX = worldToScreenX(w, w.xIntercept);
  const int left = side == AxisSide::low ? -1 : 1;
  const int tickLength = fractionOfWidth(w, 0.015);
  const int gap = labelGap(tickLength, fractionOfWidth(w, 0.02)) * left;
  for (const ChartTick& tick : ticks) {
    if (tick.k % everyNth != 0) continue;
    const int y = worldToScreenY(w, tick.value);
    // Low-side labels end at the point left of the axis, so numbers of different lengths line up
    // on their right.
    drawText(axisX + gap, y, chartLabelText(tick.value, everyNth, w.yTickSpacing),
             side == AxisSide::low ? TextAlong::end : TextAlong::start, TextAcross::middle, TextDirection::horizontal);
    lineScreen(axisX, y, axisX + tickLength * left, y);
  }
}

// Holds for later chartText calls until changed or the state is reset.
void chartTextDirection(TextDirection direction) { chart.textDirection = direction; }

void chartText(double x, double y, std::string_view text, TextAlong along, TextAcross across) {
  drawText(gridToScreenX(x), gridToScreenY(y), text, along, across, chart.textDirection);
}

void chartViewPlotArea(int n) {
  if (!validWindow(n)) return;
  const PlotAreaPixels& p = chart.windows[n].plot;
  // Besides the clipping, this moves the 0 to 1000 text grid onto the plot area, so chartText and
  // chartWindowTitle then place text relative to it.
  screenSetViewport(p.left, p.top, p.right, p.bottom);
}

void chartViewWindow(int n) {
  if (!validWindow(n)) return;
  const ChartWindowRecord& w = chart.windows[n];
  screenSetViewport(w.x1, w.y1, w.x2, w.y2);
}

int chartCurrentWindow() { return chart.current; }

PlotAreaPixels chartPlotAreaPixels() { return currentWindow().plot; }
