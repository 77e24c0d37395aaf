#include "viewer/matrix_picture.h"

#include "platform/chart.h"
#include "viewer/cursor_loop.h"
#include "viewer/matrix_screen.h"
#include "viewer/overview_loop.h"
#include "viewer/run_words.h"
#include "viewer/viewer.h"

DumpWrite writeMatrixScreenPng(const std::string& path, std::string_view fileName1, std::string_view fileName2,
                               const MapSeries& series1, const MapSeries& series2, int frames, const Montage& montage,
                               const RunSettings& settings, const MapsTiming& timing, int& systemError) {
  if (frames > screenFrames) {
    drawOverviewStart(fileName1, fileName2, series1, series2, frames, montage, settings,
                      AxisTime{timing.samplingRate1, timing.firstFrame1},
                      AxisTime{timing.samplingRate2, timing.firstFrame2});
  } else {
    const MatrixView view = setUpMatrixScreen(fileName1, fileName2, series1, series2, frames);
    drawCorrelationMatrix(view, montage, settings);
    drawCursorStart(view, montage, settings);
  }
  const DumpWrite written = writeGraphicsPng(path, systemError, runTitle(settings));
  chartEnd();
  return written;
}
