#include "viewer/viewer.h"

#include "output/output_checks.h"
#include "platform/chart.h"
#include "platform/console.h"
#include "platform/dos_disk.h"
#include "run/loaded_run.h"
#include "run/prepared_maps.h"
#include "run/run_classes.h"
#include "series/load_series.h"
#include "viewer/cursor_loop.h"
#include "viewer/loop_parts.h"
#include "viewer/matrix_screen.h"
#include "viewer/overview_loop.h"

namespace {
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

// Both files one file from one frame, whose maps the classes' k-means takes
// once, as batch mode decides it.
bool oneFile(const LoadedRun& run) {
  const auto host = [](const std::string& name) {
    std::string path;
    return dosHostFilePath(name, path) == 0 ? path : name;
  };
  return runFilesAreOne(run, outputFileIdentity(host(run.name1)), outputFileIdentity(host(run.name2)));
}

// Graphics end on the one way out, and also when the run is left by
// unwinding: a harness that runs the program many times in one process turns
// the program's exits into an exception.  The loaded run releases its series
// as it goes.
struct GraphicsOn {
  bool started = false;
  ~GraphicsOn() {
    if (started) chartEnd();
  }
};
}  // namespace

ViewerResult showCorrelationMatrix(const RunRequest& request, std::int16_t& framesUsed, std::string& cause) {
  cause.clear();
  // The viewer reads both files together, and no more than a 16-bit count:
  // beyond it nothing is read.
  RunRequest limited;
  const RunRequest* asked = &request;
  if (!request.lockstep || !request.frames1 || *request.frames1 > maxFrames) {
    limited = request;
    limited.lockstep = true;
    limited.frames1 = limited.frames2 = std::min<std::int64_t>(request.frames1.value_or(maxFrames), maxFrames);
    asked = &limited;
  }
  const int framesAsked = int(*asked->frames1);
  LoadedRun run;
  GraphicsOn graphics;
  std::deque<KeyCode> typed;
  const SeriesStop stop{[&typed] { return escTypedMeanwhile(typed); }};
  SeriesFailure failure;
  const SeriesLoad load = loadRun(*asked, run, failure, stop);
  keysPutBack(typed);
  if (load == SeriesLoad::stopped) return ViewerResult::loadStopped;
  if (load != SeriesLoad::ok) {
    cause = runName(run, failure.file) + ": " + describeSeriesFailure(failure, commandLineNames);
    return viewerResultOf(failure);
  }
  for (const std::string& note : runLoadNotes(run)) consoleDiagnostic(note);
  if (run.settings.gfpPeakDistance > 0) {
    std::string peaksCause;
    switch (restrictRunToPeaks(run, run.settings.gfpPeakDistance, peaksCause, RunPeaksShape::square)) {
      case RunPeaks::ok: break;
      case RunPeaks::noMemory: return ViewerResult::outOfMemory;
      case RunPeaks::noPeak:
      case RunPeaks::notFinite:
      case RunPeaks::notKept: cause = peaksCause; return ViewerResult::file1Failed;
    }
    consoleDiagnostic("the matrix of the first " + std::to_string(runSeries(run, 1).frames) +
                      " GFP peaks of each file (--maps=gfp-peaks)");
  }
  // The classes K shows, before the screen opens: a failure is said as batch
  // mode says it and the run goes no further.
  // The maps as prepared that the load kept for them go once they are computed.
  RunClasses classes;
  const RunClassesResult computed = computeRunClasses(run, oneFile(run), classes, cause);
  runReleasePrepared(run);
  switch (computed) {
    case RunClassesResult::ok: break;
    case RunClassesResult::noMemory: return ViewerResult::outOfMemory;
    default: return cause.starts_with(run.name2 + ":") && run.name1 != run.name2 ? ViewerResult::file2Failed
                                                                                 : ViewerResult::file1Failed;
  }
  const int frames = runSeries(run, 1).frames;
  framesUsed = std::int16_t(frames);
  graphics.started = true;
  if (frames > screenFrames) {
    runOverview(run, framesAsked, &classes);
    return ViewerResult::normalEnd;
  }
  MatrixView view = setUpMatrixScreen(run);
  view.framesAsked = framesAsked;
  view.classes = &classes;
  drawCorrelationMatrix(view, run.montage, run.settings);
  runCursorLoop(view, run.montage, run.settings);
  return ViewerResult::normalEnd;
}
