#include "viewer/viewer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/chart.h"
#include "viewer/cursor_loop.h"
#include "viewer/frame_loading.h"
#include "viewer/matrix_screen.h"
#include "viewer/overview_loop.h"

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

// The most frames a source can still give: a recording's are read already;
// every value of a frame data file takes at least a character and a
// separator (the last one perhaps none).  The series are allocated for no
// more, so that a large Frames value costs only what the files hold.
int framesAtMost(const FrameSource& source, int channels, int requested) {
  if (channels <= 0) return requested;
  if (!source.file) return int(std::min<std::size_t>(std::size_t(requested), source.values.size() / std::size_t(channels)));
  struct stat status;
  if (fstat(fileno(source.file), &status) != 0 || !S_ISREG(status.st_mode)) return requested;
  const std::uint64_t values = (std::uint64_t(status.st_size) + 1) / 2;
  return int(std::min<std::uint64_t>(std::uint64_t(requested), values / std::uint64_t(channels)));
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
  // The frame count is a 16-bit number: beyond it nothing is read.
  const int requested = frameCount < maxFrames ? frameCount : maxFrames;
  const FrameSourceOpen open1 =
      frameSourceOpen(run.file1, fileName1, reader1, montage, settings.start1, requested, what);
  if (open1 != FrameSourceOpen::ok) return failed(openFailure(open1, ViewerResult::file1Failed), fileName1);
  const FrameSourceOpen open2 =
      frameSourceOpen(run.file2, fileName2, reader2, montage, settings.start2, requested, what);
  if (open2 != FrameSourceOpen::ok) return failed(openFailure(open2, ViewerResult::file2Failed), fileName2);
  ViewerResult result = ViewerResult::outOfMemory;
  // At least one frame, so that a file too short for one says so as it reads.
  const int held = std::max(1, std::min(framesAtMost(run.file1, montage.channelCount, requested),
                                        framesAtMost(run.file2, montage.channelCount, requested)));
  if (requested > 0 && mapSeriesAllocate(run.series1, held, montage.channelCount) &&
      mapSeriesAllocate(run.series2, held, montage.channelCount)) {
    int framesLoaded = 0;
    LoadStop stop;
    result = loadFrames(run.file1, run.file2, run.series1, run.series2, montage, held, framesLoaded, stop,
                        settings.averageReference);
    if (result == ViewerResult::normalEnd) {
      frameCount = std::int16_t(framesLoaded);
      run.graphicsStarted = true;
      if (framesLoaded > screenFrames) {
        runOverview(fileName1, fileName2, run.series1, run.series2, framesLoaded, montage, settings, asked);
        return result;
      }
      MatrixView view = setUpMatrixScreen(fileName1, fileName2, run.series1, run.series2, framesLoaded);
      view.framesAsked = asked;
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
