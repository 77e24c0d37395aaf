#include "viewer/matrix_screen.h"

#include <cstdint>

#include "platform/chart.h"
#include "platform/graphics.h"
#include "shell/run_parameters.h"
#include "viewer/correlation.h"
#include "viewer/correlation_matrix.h"
#include "viewer/frame_loading.h"

namespace {
enum ChartWindow { matrixWindow = 1, map1Window = 2, map2Window = 3 };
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

float marginFraction(int frames) { return float(double(480 - frames) / 960.0); }

MatrixView setUpMatrixScreen(std::string_view fileName1, std::string_view fileName2, const MapSeries& series1,
                             const MapSeries& series2, int frames) {
  const std::string_view name1 = baseFileName(fileName1), name2 = baseFileName(fileName2);
  chartStart(18, 0);
  chartDefineWindow(0, 0, 479, 479, matrixWindow);
  chartDefineWindow(480, 53, 639, 213, map1Window);
  chartDefineWindow(480, 267, 639, 427, map2Window);
  chartSelectWindow(matrixWindow);
  const float v = marginFraction(frames);
  const double f = frames;
  chartSetPlotArea(matrixWindow, v, v, v, 0.9 * v);
  chartSetPlotArea(map1Window, 0.1, 0.1, 0.1, 0.1);
  chartSetPlotArea(map2Window, 0.1, 0.1, 0.1, 0.1);

  chartSelectWindow(matrixWindow);
  chartClearWindow(0);
  chartSetColour(15);
  chartWindowTitle("Correlation Matrix");
  // Each axis is drawn with its own margin a little smaller than v, which
  // sets it off from the matrix by a few pixels.
  chartScale(0, 0, f, f);
  chartSetIntercepts(0, 0);
  chartXAxis(10, 0);
  chartXLabels(5, 0);
  chartSetPlotArea(matrixWindow, 0.9 * v, v, v, v);
  chartScale(0, 0, f, f);
  chartSetIntercepts(0, 0);
  chartYAxis(10, 0);
  chartYLabels(5, 0);
  chartSetPlotArea(matrixWindow, v, v, v, v);
  chartText(500, 450 * double(v), name1, 1, 1);

  chartSelectWindow(map1Window);
  chartClearWindow(0);
  chartSetColour(15);
  chartWindowTitle(name1);

  chartSelectWindow(matrixWindow);
  chartTextStyle(0, 1, 10, 10);
  chartText(450 * double(v), 500, name2, 1, 1);
  chartTextStyle(0, 0, 10, 10);

  chartSelectWindow(map2Window);
  chartClearWindow(0);
  chartSetColour(15);
  chartWindowTitle(name2);

  chartSelectWindow(matrixWindow);
  const PlotAreaPixels plot = chartPlotAreaPixels();
  return MatrixView{&series1, &series2, frames, plot.left, plot.bottom, v, fileName1, fileName2};
}

void drawCorrelationMatrix(const MatrixView& view, const Montage& montage) {
  const int frames = view.frameCount, x0 = view.x0, y0 = view.y0;
  screenSetColour(15);
  const int palette = runParameters.paletteIndex >= 0 && runParameters.paletteIndex < 6 ? runParameters.paletteIndex : 0;
  screenSetPalette(PaletteTable[palette]);
  if (palette == framedPalette) {
    screenSetColour(13);
    screenMoveTo(x0 - 1, y0 + 1);
    screenLineTo(x0 - 1, y0 - frames);
    screenLineTo(x0 + frames, y0 - frames);
    screenLineTo(x0 + frames, y0 + 1);
    screenLineTo(x0 - 1, y0 + 1);
  }
  const float exponent = runParameters.enhancement;
  CorrelationPlan plan;
  if (frames <= maxFrames && correlationPlanMake(plan, *view.series1, frames, montage)) {
    float correlations[maxFrames];
    std::int16_t colours[maxFrames];
    for (int i = 0; i < frames; ++i) {
      correlationRowColours(plan, mapOf(*view.series2, i), exponent, correlations, colours);
      for (int j = 0; j < frames; ++j) {
        screenSetColour(colours[j]);
        screenPlot(x0 + j, y0 - i);
      }
    }
    correlationPlanRelease(plan);
    return;
  }
  // Without room for the fast copy, pair by pair as defined: slower, same picture.
  for (int i = 0; i < frames; ++i) {
    for (int j = 0; j < frames; ++j) {
      const float c = float(mapCorrelation(mapOf(*view.series1, j), mapOf(*view.series2, i), montage));
      screenSetColour(correlationColour(enhanceCorrelation(c, exponent)));
      screenPlot(x0 + j, y0 - i);
    }
  }
}
