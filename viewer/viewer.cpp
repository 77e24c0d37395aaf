#include "viewer/viewer.h"

#include "platform/chart.h"
#include "platform/console.h"
#include "series/load_series.h"
#include "viewer/cursor_loop.h"
#include "viewer/loop_parts.h"
#include "viewer/matrix_screen.h"
#include "viewer/overview_loop.h"

namespace {
// What one run has acquired.  Released on the one way out, and also when the run
// is left by unwinding: a harness that runs the program many times in one
// process turns the program's exits into an exception.
struct RunResources {
  std::array<LoadedSeries, 2> loaded;
  bool graphicsStarted = false;

  RunResources() = default;
  RunResources(const RunResources&) = delete;
  RunResources& operator=(const RunResources&) = delete;
  ~RunResources() {
    if (graphicsStarted) chartEnd();
    for (LoadedSeries& l : loaded) loadedSeriesRelease(l);
  }
};

ViewerResult viewerResultOf(const SeriesFailure& failure) {
  switch (failure.kind) {
    case SeriesLoad::montageMismatch: return ViewerResult::montageMismatch;
    case SeriesLoad::noMemory: return ViewerResult::outOfMemory;
    // A file that ends inside a frame counts against file 1, whichever it is.
    case SeriesLoad::insideFrame:
    case SeriesLoad::nothingToRead: return ViewerResult::file1Failed;
    default: return failure.file == 2 ? ViewerResult::file2Failed : ViewerResult::file1Failed;
  }
}
}  // namespace

ViewerResult showCorrelationMatrix(std::string_view fileName1, std::string_view fileName2,
                                   std::int16_t& frameCount, Montage montage, const RunSettings& settings,
                                   std::string& cause) {
  cause.clear();
  RunResources run;
  const int asked = frameCount;
  // The frame count is a 16-bit number: beyond it nothing is read.
  const int limit = frameCount < maxFrames ? frameCount : maxFrames;
  const std::array<SeriesSource, 2> sources{SeriesSource{std::string(fileName1), settings.start1, limit},
                                            SeriesSource{std::string(fileName2), settings.start2, limit}};
  SeriesFailure failure;
  const SeriesOptions options{SeriesOptions::Reading::lockstep, settings.averageReference, settings.threads,
                              true, settings.preparation};
  std::deque<KeyCode> typed;
  const SeriesStop stop{[&typed] { return escTypedMeanwhile(typed); }};
  const SeriesLoad load = loadSeries(sources, montage, options, run.loaded, failure, stop);
  keysPutBack(typed);
  if (load == SeriesLoad::stopped) return ViewerResult::loadStopped;
  if (load != SeriesLoad::ok) {
    cause = std::string(failure.file == 2 ? fileName2 : fileName1) + ": " +
            describeSeriesFailure(failure, FailureWords::interactive);
    return viewerResultOf(failure);
  }
  const MapSeries &series1 = run.loaded[0].series, &series2 = run.loaded[1].series;
  for (int i = 0; i < 2; ++i) {
    for (const std::string& note : run.loaded[std::size_t(i)].notes)
      consoleDiagnostic(std::string(i ? fileName2 : fileName1) + ": " + note);
  }
  frameCount = std::int16_t(series1.frames);
  run.graphicsStarted = true;
  if (series1.frames > screenFrames) {
    const auto timeOf = [](const LoadedSeries& s) {
      return AxisTime{s.samplingRate.value_or(0.0), s.firstFrame};
    };
    runOverview(fileName1, fileName2, series1, series2, series1.frames, montage, settings, asked,
                timeOf(run.loaded[0]), timeOf(run.loaded[1]));
    return ViewerResult::normalEnd;
  }
  MatrixView view = setUpMatrixScreen(fileName1, fileName2, series1, series2, series1.frames);
  view.framesAsked = asked;
  view.firstFrame1 = run.loaded[0].firstFrame;
  view.firstFrame2 = run.loaded[1].firstFrame;
  view.samplingRate1 = run.loaded[0].samplingRate.value_or(0.0);
  view.samplingRate2 = run.loaded[1].samplingRate.value_or(0.0);
  if (run.loaded[0].epochs) view.epochs1 = run.loaded[0].epochs->brief;
  if (run.loaded[1].epochs) view.epochs2 = run.loaded[1].epochs->brief;
  drawCorrelationMatrix(view, montage, settings);
  runCursorLoop(view, montage, settings);
  // The one way out: whatever was acquired is released (graphics end, both
  // series) as the run's resources go.
  return ViewerResult::normalEnd;
}
