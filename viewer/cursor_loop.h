#pragma once
// The cursor loop on the matrix screen: cross-hair, readout, maps of the pair.
#include <cstdint>
#include <string>
#include <string_view>

#include "montage/montage.h"
#include "run/loaded_run.h"
#include "run/run_classes.h"
#include "output/maps_figure.h"
#include "viewer/viewer.h"
#include "series/map_series.h"

struct MatrixView {
  const MapSeries* series1;
  const MapSeries* series2;
  int frameCount;        // F, frames used
  int x0, y0;            // matrix origin: left column, bottom row of window 1's plot area
  float marginFraction;  // v
  std::string_view fileName1 = {}, fileName2 = {};  // as the form gave them
  int framesAsked = 0;   // the form's Frames value, for the help screen
  // Where the frames stand in their files, for the caption lines: the frame
  // of each file that column 0 and row 0 are, and the sampling rates (Hz, 0
  // for a frame data file, which has none).
  FileTime time1{}, time2{};
  // The run shown, which S and M write; none for a screen drawn from series
  // alone, where they write nothing.
  const LoadedRun* run = nullptr;
  // Its microstate classes, which K shows; none (or none fitted) without.
  const RunClasses* classes = nullptr;
};

// The cross-hair on the first pair and its readout, as the loop starts
// with them; nothing without a pair.
void drawCursorStart(const MatrixView& view, const Montage& montage, const RunSettings& settings);

// Runs until Esc; window 1 is selected on entry and on return.  Beside the
// screen it keeps the screen's caption lines: its title, the readout with the
// pair's place in the files, the maps shown, the keys.  The settings
// decide the readout's correlation as they do the matrix's, and the S key's
// export of the matrix.
void runCursorLoop(const MatrixView& view, const Montage& montage, const RunSettings& settings);
