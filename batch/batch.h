#pragma once
// The batch run: the run the form starts with F10, without a screen, its
// results written to files.
#include <cstdint>
#include <string>

#include "batch/microstate_outputs.h"
#include "platform/screen_dump.h"
#include "run/loaded_run.h"
#include "run/run_settings.h"
#include "series/load_series.h"

enum class BatchStatus : int {
  done = 0,        // every output written
  failed = 1,      // a check, the loading or an output failed; nothing was left behind
  badRequest = 2,  // the options or arguments cannot be used
};

// The form's Palette, Enhancement and Polarity on, as the command line gives them.
struct ColourValues {
  std::string palette = "1", enhancement = "1.000", polarity = "y";
};

// The checks of F10 for these three, in its order: enhancement, palette,
// polarity.  done with them in settings, or failed after saying why.
BatchStatus checkColourSettings(const ColourValues& values, RunSettings& settings);

struct BatchRequest {
  std::string file1, file2, frames, montage;
  ColourValues colours;
  std::string frames2;  // empty: file 2 gives as many frames as file 1
  std::string valuesPath, figurePath, picturePath;
  // The command line's average reference, threads and starts; the colours
  // come from the values above.
  RunSettings settings;
  // The maps of frame pair1 of file 1 and pair2 of file 2 as a figure.
  std::string mapsFigurePath;
  std::int64_t pair1 = 0, pair2 = 0;
  // GFP, DISS and microstates (batch/microstate_outputs.h).
  MicrostatesRequest microstates;
  // --events=OUT.csv, which the shell writes after the run: checked here with
  // the outputs, so that it is never an input or another output.
  std::string eventsPath;
  // The matrix screen as a PNG, for --picture: batch mode draws no screen of
  // its own, so whoever starts it hands in the viewer's drawing.
  using MatrixScreenWriter = DumpWrite (*)(const std::string& path, const LoadedRun& run, int& systemError);
  MatrixScreenWriter matrixScreen = nullptr;
};

// Batch mode's words for a failed load, without the file's name: its ERROR
// line, and less than the form says about a file without a frame.
std::string batchLoadFailureText(const SeriesFailure& failure);

// Writes "veskan: ..." messages to standard error; returns the exit status.
BatchStatus runBatch(const BatchRequest& request);
