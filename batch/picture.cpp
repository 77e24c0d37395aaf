#include "batch/picture.h"

#include <cerrno>

#include "platform/chart.h"
#include "platform/screen_dump.h"
#include "viewer/cursor_loop.h"
#include "viewer/matrix_screen.h"

bool writeMatrixPicture(const std::string& path, std::string_view fileName1, std::string_view fileName2,
                        const MapSeries& series1, const MapSeries& series2, int frames, const Montage& montage,
                        const RunSettings& settings, int& error) {
  const MatrixView view = setUpMatrixScreen(fileName1, fileName2, series1, series2, frames);
  drawCorrelationMatrix(view, montage, settings);
  drawCursorStart(view, montage, settings);
  errno = 0;
  const bool written = writeGraphicsPng(path);
  error = written ? 0 : errno != 0 ? errno : EIO;
  chartEnd();
  return written;
}
