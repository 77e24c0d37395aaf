#include "batch/picture.h"

#include <cerrno>

#include "platform/chart.h"
#include "platform/screen_dump.h"
#include "viewer/cursor_loop.h"
#include "viewer/matrix_screen.h"
#include "viewer/overview_loop.h"
#include "viewer/run_words.h"
#include "viewer/viewer.h"

bool writeMatrixPicture(const std::string& path, std::string_view fileName1, std::string_view fileName2,
                        const MapSeries& series1, const MapSeries& series2, int frames, const Montage& montage,
                        const RunSettings& settings, int& error, const AxisTime& time1, const AxisTime& time2) {
  if (frames > screenFrames) {
    drawOverviewStart(fileName1, fileName2, series1, series2, frames, montage, settings, time1, time2);
  } else {
    const MatrixView view = setUpMatrixScreen(fileName1, fileName2, series1, series2, frames);
    drawCorrelationMatrix(view, montage, settings);
    drawCursorStart(view, montage, settings);
  }
  errno = 0;
  const bool written = writeGraphicsPng(path, runTitle(settings));
  error = written ? 0 : errno != 0 ? errno : EIO;
  chartEnd();
  return written;
}
