#include "batch/picture.h"

#include <cerrno>

#include "platform/chart.h"
#include "platform/screen_dump.h"
#include "viewer/cursor_loop.h"
#include "viewer/matrix_screen.h"
#include "viewer/overview_loop.h"
#include "viewer/run_words.h"
#include "viewer/viewer.h"

bool writeMatrixPicture(const std::string& path, const LoadedRun& run, int& error) {
  if (runSeries(run, 1).frames > screenFrames) {
    drawOverviewStart(run);
  } else {
    const MatrixView view = setUpMatrixScreen(run);
    drawCorrelationMatrix(view, run.montage, run.settings);
    drawCursorStart(view, run.montage, run.settings);
  }
  errno = 0;
  const bool written = writeGraphicsPng(path, runTitle(run.settings));
  error = written ? 0 : errno != 0 ? errno : EIO;
  chartEnd();
  return written;
}
