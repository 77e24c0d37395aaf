#pragma once
// The cursor loop on the matrix screen: cross-hair, readout, maps of the pair.
#include "montage/montage.h"
#include "viewer/map_series.h"

struct MatrixView {
  const MapSeries* series1;
  const MapSeries* series2;
  int frameCount;        // F, frames used
  int x0, y0;            // matrix origin: left column, bottom row of window 1's plot area
  float marginFraction;  // v
};

// Runs until Esc; window 1 is selected on entry and on return.  polarityOn
// decides the readout's correlation as it does the matrix's.
void runCursorLoop(const MatrixView& view, const Montage& montage, bool polarityOn);
