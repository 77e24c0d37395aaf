#pragma once
// The settings of a run, as F10 and batch mode derive them from the form's
// values and the command line.
#include <cstdint>

#include "recordings/frame_start.h"
#include "series/preparation.h"

// What the form decides about the picture: the palette (0..5), the exponent
// that spreads the correlations over the colours, and whether the sign of a
// correlation counts (off: only its magnitude does).  averageReference:
// every map less the mean of its used channels before it is scaled, so that
// the correlation is Pearson's.  threads: how many threads
// compute the matrix (0: one for each core the process may use); the picture
// and the values are the same for any number.
struct RunSettings {
  std::int16_t paletteIndex = 0;
  float enhancement = 1.0f;
  bool polarityOn = true;
  bool averageReference = false;
  int threads = 0;
  // Where each file's frames begin (frame 0 of the matrix): a frame number,
  // or for a recording a time.
  FrameStart start1{}, start2{};
  // The filter, the sampling rate of frame files and the channel means.
  SeriesPreparation preparation{};
};
