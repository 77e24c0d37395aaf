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

// What one run has acquired.  Released on the one way out, and also when the run
// is left by unwinding: a harness that runs the program many times in one
// process turns the program's exits into an exception.
struct RunResources {
  std::FILE* file1 = nullptr;
  std::FILE* file2 = nullptr;
  MapSeries series1, series2;
  bool graphicsStarted = false;

  RunResources() = default;
  RunResources(const RunResources&) = delete;
  RunResources& operator=(const RunResources&) = delete;
  ~RunResources() {
    if (graphicsStarted) chartEnd();
    mapSeriesRelease(series1);
    mapSeriesRelease(series2);
    if (file1) std::fclose(file1);
    if (file2) std::fclose(file2);
  }
};
}  // namespace

ViewerResult showCorrelationMatrix(std::string_view fileName1, std::string_view fileName2,
                                   std::int16_t& frameCount, Montage montage, const RunSettings& settings) {
  RunResources run;
  run.file1 = fileOpenRead(fileName1);
  if (!run.file1) return ViewerResult::file1Failed;
  run.file2 = fileOpenRead(fileName2);
  if (!run.file2) return ViewerResult::file2Failed;
  const int asked = frameCount;
  // One pixel a frame: frames beyond the window are neither read nor shown.
  const int requested = frameCount < maxFrames ? frameCount : maxFrames;
  ViewerResult result = ViewerResult::outOfMemory;
  if (mapSeriesAllocate(run.series1, requested, montage.channelCount) &&
      mapSeriesAllocate(run.series2, requested, montage.channelCount)) {
    frameReaderStart(reader1, run.file1);
    frameReaderStart(reader2, run.file2);
    int framesLoaded = 0;
    result = loadFrames(reader1, reader2, run.series1, run.series2, montage, requested, framesLoaded,
                        settings.averageReference);
    if (result == ViewerResult::normalEnd) {
      frameCount = std::int16_t(framesLoaded);
      run.graphicsStarted = true;
      MatrixView view = setUpMatrixScreen(fileName1, fileName2, run.series1, run.series2, framesLoaded);
      view.framesAsked = asked;
      drawCorrelationMatrix(view, montage, settings);
      runCursorLoop(view, montage, settings);
    }
  } else if (requested <= 0 || montage.channelCount <= 0) {
    // Nothing can be read for no frames or no channels: a reading error, not a lack of memory.
    result = ViewerResult::file1Failed;
  }
  // The one way out: whatever was acquired is released (graphics end, both
  // series, both files) as the run's resources go.
  return result;
}
