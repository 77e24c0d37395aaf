#include "viewer/matrix_screen.h"

#include <cstdint>

#include "platform/chart.h"
#include "platform/graphics.h"
#include "viewer/correlation.h"
#include "viewer/correlation_matrix.h"
#include "viewer/frame_loading.h"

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
// The palette whose white background needs a visible edge around the matrix.
constexpr int framedPalette = 3;
}  // namespace

std::string_view baseFileName(std::string_view fileName) {
  const std::size_t blank = fileName.find(' ');
  if (blank != std::string_view::npos) fileName = fileName.substr(0, blank);
  // Names reach the files through either separator, so both end a directory.
  const std::size_t separator = fileName.find_last_of("\\/:");
  if (separator != std::string_view::npos) fileName.remove_prefix(separator + 1);
  return fileName;
}

float marginFraction(int frames) { return float(double(matrixSide - frames) / (2.0 * matrixSide)); }

MatrixView setUpMatrixScreen(std::string_view fileName1, std::string_view fileName2, const MapSeries& series1,
                             const MapSeries& series2, int frames) {
  const std::string_view name1 = baseFileName(fileName1), name2 = baseFileName(fileName2);
  chartStart(graphicsMode);
  defineWindow(matrixRectangle, matrixWindow);
  defineWindow(map1Rectangle, map1Window);
  defineWindow(map2Rectangle, map2Window);
  chartSelectWindow(matrixWindow);
  const float v = marginFraction(frames);
  const double f = frames;
  chartSetPlotArea(matrixWindow, v, v, v, 0.9 * v);
  chartSetPlotArea(map1Window, mapMargin, mapMargin, mapMargin, mapMargin);
  chartSetPlotArea(map2Window, mapMargin, mapMargin, mapMargin, mapMargin);

  chartSelectWindow(matrixWindow);
  chartClearWindow(0);
  chartSetColour(15);
  chartWindowTitle("Correlation Matrix");
  // Each axis is drawn with its own margin a little smaller than v, which
  // sets it off from the matrix by a few pixels.
  chartScale(0, 0, f, f);
  chartSetIntercepts(0, 0);
  chartXAxis(10, AxisSide::low);
  chartXLabels(5, AxisSide::low);
  chartSetPlotArea(matrixWindow, 0.9 * v, v, v, v);
  chartScale(0, 0, f, f);
  chartSetIntercepts(0, 0);
  chartYAxis(10, AxisSide::low);
  chartYLabels(5, AxisSide::low);
  chartSetPlotArea(matrixWindow, v, v, v, v);
  chartText(500, 450 * double(v), name1, TextAlong::centre, TextAcross::middle);

  chartSelectWindow(map1Window);
  chartClearWindow(0);
  chartSetColour(15);
  chartWindowTitle(name1);

  chartSelectWindow(matrixWindow);
  chartTextDirection(TextDirection::upward);
  chartText(450 * double(v), 500, name2, TextAlong::centre, TextAcross::middle);
  chartTextDirection(TextDirection::horizontal);

  chartSelectWindow(map2Window);
  chartClearWindow(0);
  chartSetColour(15);
  chartWindowTitle(name2);

  chartSelectWindow(matrixWindow);
  const PlotAreaPixels plot = chartPlotAreaPixels();
  return MatrixView{&series1, &series2, frames, plot.left, plot.bottom, v};
}

void drawCorrelationMatrix(const MatrixView& view, const Montage& montage, const RunSettings& settings) {
  const int frames = view.frameCount, x0 = view.x0, y0 = view.y0;
  screenSetColour(15);
  const int palette = settings.paletteIndex >= 0 && settings.paletteIndex < 6 ? settings.paletteIndex : 0;
  screenSetPalette(PaletteTable[palette]);
  if (palette == framedPalette) {
    screenSetColour(13);
    screenMoveTo(x0 - 1, y0 + 1);
    screenLineTo(x0 - 1, y0 - frames);
    screenLineTo(x0 + frames, y0 - frames);
    screenLineTo(x0 + frames, y0 + 1);
    screenLineTo(x0 - 1, y0 + 1);
  }
  const float exponent = settings.enhancement;
  CorrelationPlan plan;
  if (frames <= maxFrames && correlationPlanMake(plan, *view.series1, frames, montage)) {
    float correlations[maxFrames];
    std::int16_t colours[maxFrames];
    for (int i = 0; i < frames; ++i) {
      correlationRowColours(plan, mapOf(*view.series2, i), settings.polarityOn, exponent, correlations, colours);
      for (int j = 0; j < frames; ++j) {
        screenSetColour(colours[j]);
        screenPlot(x0 + j, y0 - i);
      }
    }
    correlationPlanRelease(plan);
    return;
  }
  // Without room for the fast copy, pair by pair with mapCorrelation: slower, same picture.
  for (int i = 0; i < frames; ++i) {
    for (int j = 0; j < frames; ++j) {
      const float correlation =
          float(mapCorrelation(mapOf(*view.series1, j), mapOf(*view.series2, i), montage, settings.polarityOn));
      screenSetColour(correlationColour(enhanceCorrelation(correlation, exponent), settings.polarityOn));
      screenPlot(x0 + j, y0 - i);
    }
  }
}
