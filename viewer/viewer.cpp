#include "viewer/viewer.h"

#include <cstdio>

#include "platform/chart.h"
#include "platform/disk.h"
#include "viewer/cursor_loop.h"
#include "viewer/frame_loading.h"
#include "viewer/matrix_screen.h"

namespace {
// The reading buffers are large and one run uses them at a time.
FrameReader reader1, reader2;
}  // namespace

ViewerResult showCorrelationMatrix(std::string_view fileName1, std::string_view fileName2,
                                   std::int16_t& frameCount, Montage montage) {
  std::FILE* file1 = fileOpenRead(fileName1);
  if (!file1) return 1;
  std::FILE* file2 = fileOpenRead(fileName2);
  if (!file2) {
    std::fclose(file1);
    return 2;
  }
  // One pixel a frame: frames beyond the window are neither read nor shown.
  const int requested = frameCount < maxFrames ? frameCount : maxFrames;
  MapSeries series1, series2;
  bool graphicsStarted = false;
  ViewerResult result = 3;
  if (mapSeriesAllocate(series1, requested, montage.channelCount) &&
      mapSeriesAllocate(series2, requested, montage.channelCount)) {
    frameReaderStart(reader1, file1);
    frameReaderStart(reader2, file2);
    int frames = 0;
    result = loadFrames(reader1, reader2, series1, series2, montage, requested, frames);
    if (result == 0) {
      frameCount = std::int16_t(frames);
      montage.colourSteps = 7;
      graphicsStarted = true;
      const MatrixView view = setUpMatrixScreen(fileName1, fileName2, series1, series2, frames);
      drawCorrelationMatrix(view, montage);
      runCursorLoop(view, montage);
    }
  } else if (requested <= 0 || montage.channelCount <= 0) {
    // Nothing can be read for no frames or no channels: a reading error, not a lack of memory.
    result = 1;
  }

  // The one way out: whatever was acquired is released, in this order.
  if (graphicsStarted) chartEnd();
  mapSeriesRelease(series1);
  mapSeriesRelease(series2);
  std::fclose(file1);
  std::fclose(file2);
  return result;
}
