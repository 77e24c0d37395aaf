#include "viewer/viewer.h"

#include <cstdio>

#include "platform/chart.h"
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
  FrameSource file1, file2;
  MapSeries series1, series2;
  bool graphicsStarted = false;

  RunResources() = default;
  RunResources(const RunResources&) = delete;
  RunResources& operator=(const RunResources&) = delete;
  ~RunResources() {
    if (graphicsStarted) chartEnd();
    mapSeriesRelease(series1);
    mapSeriesRelease(series2);
  }
};

ViewerResult openFailure(FrameSourceOpen open, ViewerResult readingError) {
  switch (open) {
    case FrameSourceOpen::montageMismatch: return ViewerResult::montageMismatch;
    case FrameSourceOpen::noMemory: return ViewerResult::outOfMemory;
    default: return readingError;
  }
}

std::string named(std::string_view name, const std::string& what) { return std::string(name) + ": " + what; }
}  // namespace

ViewerResult showCorrelationMatrix(std::string_view fileName1, std::string_view fileName2,
                                   std::int16_t& frameCount, Montage montage, const RunSettings& settings,
                                   std::string* cause) {
  std::string what;
  const auto failed = [&](ViewerResult result, std::string_view name) {
    if (cause) *cause = named(name, what);
    return result;
  };
  if (cause) cause->clear();
  RunResources run;
  const int asked = frameCount;
  // One pixel a frame: frames beyond the window are neither read nor shown.
  const int requested = frameCount < maxFrames ? frameCount : maxFrames;
  const FrameSourceOpen open1 =
      frameSourceOpen(run.file1, fileName1, reader1, montage, settings.start1, requested, what);
  if (open1 != FrameSourceOpen::ok) return failed(openFailure(open1, ViewerResult::file1Failed), fileName1);
  const FrameSourceOpen open2 =
      frameSourceOpen(run.file2, fileName2, reader2, montage, settings.start2, requested, what);
  if (open2 != FrameSourceOpen::ok) return failed(openFailure(open2, ViewerResult::file2Failed), fileName2);
  ViewerResult result = ViewerResult::outOfMemory;
  if (mapSeriesAllocate(run.series1, requested, montage.channelCount) &&
      mapSeriesAllocate(run.series2, requested, montage.channelCount)) {
    int framesLoaded = 0;
    LoadStop stop;
    result = loadFrames(run.file1, run.file2, run.series1, run.series2, montage, requested, framesLoaded, stop,
                        settings.averageReference);
    if (result == ViewerResult::normalEnd) {
      frameCount = std::int16_t(framesLoaded);
      run.graphicsStarted = true;
      MatrixView view = setUpMatrixScreen(fileName1, fileName2, run.series1, run.series2, framesLoaded);
      view.framesAsked = asked;
      view.timing = {run.file1.firstFrame, run.file2.firstFrame, run.file1.samplingRate, run.file2.samplingRate};
      drawCorrelationMatrix(view, montage, settings);
      runCursorLoop(view, montage, settings);
    } else if (stop.file != 0) {
      const FrameSource& source = stop.file == 1 ? run.file1 : run.file2;
      const bool atWord = source.reader && source.reader->begin < source.reader->end;
      what = stop.channel > 0 || atWord ? frameSourceStopCause(source, stop.frame, stop.channel)
                                        : "not one complete frame from the start";
      return failed(result, stop.file == 1 ? fileName1 : fileName2);
    }
  } else if (requested <= 0 || montage.channelCount <= 0) {
    // Nothing can be read for no frames or no channels: a reading error, not a lack of memory.
    result = ViewerResult::file1Failed;
    what = "nothing to read for " + std::to_string(requested) + " frames of " +
           std::to_string(montage.channelCount) + " channels";
    return failed(result, fileName1);
  } else {
    what = "no memory for " + std::to_string(requested) + " frames of " + std::to_string(montage.channelCount) +
           " channels";
    return failed(result, fileName1);
  }
  // The one way out: whatever was acquired is released (graphics end, both
  // series, both files) as the run's resources go.
  return result;
}
