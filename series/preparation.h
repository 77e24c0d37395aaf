#pragma once
// What is done to each data set's channels before its maps are scaled: the
// filter (over the whole file, before the start and the frames are taken) and
// the removal of each channel's mean over the frames used.
#include <array>
#include <optional>

#include "series/butterworth.h"
#include "series/epochs.h"

struct SeriesPreparation {
  FilterBand band;      // --high-pass, --low-pass
  double rateHz = 0;    // --rate: the sampling rate of frame files without one (0: none given)
  bool demean = false;  // --demean
  // --epochs (or --epochs1, --epochs2): each file's maps the average of its
  // epochs, after the filter; the file is read whole.
  std::array<std::optional<EpochRequest>, 2> epochs{};
};
