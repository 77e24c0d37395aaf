#pragma once
// The cursor loop on the matrix screen: cross-hair, readout, maps of the pair.
#include <string_view>

#include "montage/montage.h"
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
  MapsTiming timing{};   // of the files' frames, for the files S and M write
};

// Runs until Esc; window 1 is selected on entry and on return.  The settings
// decide the readout's correlation as they do the matrix's, and the S key's
// export of the matrix.
void runCursorLoop(const MatrixView& view, const Montage& montage, const RunSettings& settings);
