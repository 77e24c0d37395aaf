#include "viewer/matrix_picture.h"

#include "platform/chart.h"
#include "viewer/cursor_loop.h"
#include "viewer/matrix_screen.h"
#include "viewer/overview_loop.h"
#include "viewer/run_words.h"
#include "viewer/viewer.h"

DumpWrite writeMatrixScreenPng(const std::string& path, const LoadedRun& run, int& systemError) {
  if (runSeries(run, 1).frames > screenFrames) {
    drawOverviewStart(run);
  } else {
    const MatrixView view = setUpMatrixScreen(run);
    drawCorrelationMatrix(view, run.montage, run.settings);
    drawCursorStart(view, run.montage, run.settings);
  }
  const DumpWrite written = writeGraphicsPng(path, systemError, runTitle(run.settings));
  chartEnd();
  return written;
}
