#pragma once
// What is done to each data set's channels before its maps are scaled: the
// filter (over the whole file, before the start and the frames are taken) and
// the removal of each channel's mean over the frames used.
#include "series/butterworth.h"

struct SeriesPreparation {
  FilterBand band;      // --high-pass, --low-pass
  double rateHz = 0;    // --rate: the sampling rate of frame files without one (0: none given)
  bool demean = false;  // --demean
};
