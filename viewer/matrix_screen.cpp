#include "viewer/matrix_screen.h"

#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "matrix/matrix.h"
#include "platform/chart.h"
#include "platform/graphics.h"
#include "matrix/correlation.h"
#include "viewer/matrix_viewport.h"

namespace {
enum ChartWindow { matrixWindow = 1, map1Window = 2, map2Window = 3 };

struct WindowRectangle {
  int left, top, right, bottom;  // screen pixels, both ends included
};
// The matrix takes the left 480 x 480 square of the screen, one pixel a frame;
// the two maps stand one above the other in the 160-pixel column beside it.
constexpr WindowRectangle matrixRectangle{0, 0, 479, 479};
constexpr int matrixSide = matrixRectangle.right - matrixRectangle.left + 1;
constexpr WindowRectangle map1Rectangle{480, 53, 639, 213};
constexpr WindowRectangle map2Rectangle{480, 267, 639, 427};
// Each map's plot area leaves a tenth of its window free on every side.
constexpr double mapMargin = 0.1;

void defineWindow(const WindowRectangle& r, ChartWindow window) {
  chartDefineWindow(r.left, r.top, r.right, r.bottom, window);
}
}  // namespace

MatrixScreenRectangle mapWindowRectangle(int file) {
  const WindowRectangle& r = file == 2 ? map2Rectangle : map1Rectangle;
  return {r.left, r.top, r.right, r.bottom};
}

float marginFraction(int frames) { return float(double(matrixSide - frames) / (2.0 * matrixSide)); }

MatrixScreenAxes matrixScreenAxes(int frames) {
  return MatrixScreenAxes{frames, {0, double(frames), 10, 0}, {0, double(frames), 10, 0}};
}

namespace {
MatrixScreenAxis axisOf(int pixels, int first, int block, const FileTime& time) {
  const double unit = time.samplingRate > 0 ? 1000.0 / time.samplingRate : 1.0;
  const double start = time.samplingRate > 0 ? double(time.firstFrame + first) * unit : double(first);
  const double spacing = viewportTickStep(double(block) * unit);
  // Ticks are counted from the intercept and every fifth is labelled, so an
  // intercept at a multiple of five spacings at or below the axis's start
  // puts the labels on round numbers.
  return MatrixScreenAxis{start, double(pixels) * block * unit, spacing, std::floor(start / (5 * spacing)) * 5 * spacing};
}
}  // namespace

MatrixScreenAxes matrixScreenAxes(int pixels, int firstColumn, int firstRow, int block, const FileTime& time1,
                                  const FileTime& time2) {
  return MatrixScreenAxes{pixels, axisOf(pixels, firstColumn, block, time1), axisOf(pixels, firstRow, block, time2)};
}

void drawMatrixWindow(std::string_view name1, std::string_view name2, const MatrixScreenAxes& axes,
                      bool overviewText) {
  chartSelectWindow(matrixWindow);
  const float margin = marginFraction(axes.pixels);
  // The overview's views give the left margin, where the tick labels of up to
  // five digits go, 16 pixels of the right one.
  const float shift = overviewText && margin > 1.5f / 30 ? 1.0f / 30 : 0.0f;
  const float left = margin + shift, right = margin - shift;
  const MatrixScreenAxis &across = axes.across, &up = axes.up;
  const double columnEnd = across.first + across.span, rowEnd = up.first + up.span;
  chartSetPlotArea(matrixWindow, left, margin, right, 0.9 * margin);
  chartClearWindow(0);
  chartSetColour(15);
  chartWindowTitle("Correlation Matrix");
  // Each axis is drawn with its own side's margin a little smaller, which sets
  // it off from the matrix by a few pixels.
  chartScale(across.first, up.first, columnEnd, rowEnd);
  chartSetIntercepts(across.intercept, up.first);
  chartXAxis(across.tickSpacing, AxisSide::low);
  chartXLabels(5, AxisSide::low);
  chartSetPlotArea(matrixWindow, left - 0.1f * margin, margin, right, margin);
  chartScale(across.first, up.first, columnEnd, rowEnd);
  chartSetIntercepts(across.first, up.intercept);
  chartYAxis(up.tickSpacing, AxisSide::low);
  chartYLabels(5, AxisSide::low);
  chartSetPlotArea(matrixWindow, left, margin, right, margin);
  if (overviewText) {
    // Window units are 1000 to the window's 480 pixels.  File 1's name lies
    // under the tick labels, 6 pixels from the bottom; file 2's, which the
    // tick labels leave no room for beside its axis, at the top left on the
    // title's line.
    constexpr double pixel = 1000.0 / 480;
    chartText(500, 6 * pixel, name1, TextAlong::centre, TextAcross::middle);
    chartText(4 * pixel, 980, std::string(name2.substr(0, 18)) + (name2.size() > 18 ? "~" : "") + " up",
              TextAlong::start, TextAcross::top);
    return;
  }
  chartText(500, 450 * double(margin), name1, TextAlong::centre, TextAcross::middle);
  chartTextDirection(TextDirection::upward);
  chartText(450 * double(margin), 500, name2, TextAlong::centre, TextAcross::middle);
  chartTextDirection(TextDirection::horizontal);
}

MatrixView setUpMatrixScreen(std::string_view fileName1, std::string_view fileName2, const MapSeries& series1,
                             const MapSeries& series2, int frames) {
  return setUpMatrixScreen(fileName1, fileName2, series1, series2, frames, matrixScreenAxes(frames));
}

MatrixView setUpMatrixScreen(const LoadedRun& run) {
  MatrixView view = setUpMatrixScreen(run.name1, run.name2, runSeries(run, 1), runSeries(run, 2), runSeries(run, 1).frames);
  view.time1 = runTime(run, 1);
  view.time2 = runTime(run, 2);
  view.run = &run;
  return view;
}

MatrixView setUpMatrixScreen(std::string_view fileName1, std::string_view fileName2, const MapSeries& series1,
                             const MapSeries& series2, int frames, const MatrixScreenAxes& axes, bool overviewText) {
  const std::string_view name1 = baseFileName(fileName1), name2 = baseFileName(fileName2);
  chartStart(graphicsMode);
  defineWindow(matrixRectangle, matrixWindow);
  defineWindow(map1Rectangle, map1Window);
  defineWindow(map2Rectangle, map2Window);
  chartSetPlotArea(map1Window, mapMargin, mapMargin, mapMargin, mapMargin);
  chartSetPlotArea(map2Window, mapMargin, mapMargin, mapMargin, mapMargin);
  // The windows do not overlap, so window 1 is drawn whole before the others.
  drawMatrixWindow(name1, name2, axes, overviewText);

  chartSelectWindow(map1Window);
  chartClearWindow(0);
  chartSetColour(15);
  chartWindowTitle(name1);

  chartSelectWindow(map2Window);
  chartClearWindow(0);
  chartSetColour(15);
  chartWindowTitle(name2);

  chartSelectWindow(matrixWindow);
  const PlotAreaPixels plot = chartPlotAreaPixels();
  return MatrixView{&series1, &series2, frames, plot.left, plot.bottom, marginFraction(axes.pixels), fileName1,
                    fileName2};
}

void drawMatrixEdge(int x0, int y0, int pixels) {
  screenSetColour(13);
  screenMoveTo(x0 - 1, y0 + 1);
  screenLineTo(x0 - 1, y0 - pixels);
  screenLineTo(x0 + pixels, y0 - pixels);
  screenLineTo(x0 + pixels, y0 + 1);
  screenLineTo(x0 - 1, y0 + 1);
}

void drawCorrelationMatrix(const MatrixView& view, const Montage& montage, const RunSettings& settings) {
  const int frames = view.frameCount, x0 = view.x0, y0 = view.y0;
  screenSetColour(15);
  const int palette = settings.paletteIndex >= 0 && settings.paletteIndex < 6 ? settings.paletteIndex : 0;
  screenSetPalette(PaletteTable[palette]);
  if (palette == framedPalette) drawMatrixEdge(x0, y0, frames);
  // Every colour at once on the kernel's threads, then plotted row by row;
  // without the memory for all of them, one row at a time.
  const MapSeries &series1 = *view.series1, &series2 = *view.series2;
  const bool fits = frames > 0 && frames <= screenFrames && frames <= series1.frames && frames <= series2.frames &&
                    series1.channels == montage.channelCount && series2.channels == montage.channelCount;
  MatrixPairs pairs;
  std::string cause;
  if (!fits || matrixPairsMake(pairs, series1.values, frames, series1.channels, montage.usedChannels,
                               settings.threads, cause) != MatrixPairsResult::ok)
    return;
  const MatrixColourEdges edges = matrixColourEdgesMake(settings.enhancement, settings.polarityOn);
  std::vector<std::int16_t> colours;
  try {
    colours.resize(std::size_t(frames) * std::size_t(frames));
  } catch (const std::bad_alloc&) {
    colours.clear();
  }
  std::int16_t oneRow[maxFrames];
  const int band = colours.empty() ? 1 : frames;
  for (int first = 0; first < frames; first += band) {
    std::int16_t* bandColours = colours.empty() ? oneRow : colours.data();
    if (matrixPairsColours(pairs, series2.values, first, band, edges, nullptr, bandColours, settings.threads,
                           cause) != MatrixPairsResult::ok)
      return;
    for (int row = first; row < first + band; ++row) {
      const std::int16_t* rowColours = bandColours + std::size_t(row - first) * std::size_t(frames);
      for (int column = 0; column < frames; ++column) {
        screenSetColour(rowColours[column]);
        screenPlot(x0 + column, y0 - row);
      }
    }
  }
}
