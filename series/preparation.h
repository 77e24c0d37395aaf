#pragma once
// What is done to each data set's channels before its maps are scaled: the
// filter (over the whole file, before the start and the frames are taken) and
// the removal of each channel's mean over the frames used.
#include <array>
#include <optional>
#include <string_view>

#include "series/butterworth.h"
#include "series/epochs.h"

// What the caller calls the preparation's values when it speaks of them:
// the command line's options ("--high-pass") or the Python module's keywords
// ("high_pass").  The loader's words about a filter it cannot make, or about
// offsets a filter or the means would remove, take them from the caller.
struct PreparationNames {
  std::string_view highPass, lowPass, rate, demean;
  // How channels are left out, the labels between the opening and the close
  // with the separator between them ("--exclude=" "," "", or a keyword's list).
  std::string_view excludeOpen, excludeSeparator, excludeClose;
};

struct SeriesPreparation {
  FilterBand band;      // --high-pass, --low-pass
  double rateHz = 0;    // --rate: the sampling rate of frame files without one (0: none given)
  bool demean = false;  // --demean
  // --epochs (or --epochs1, --epochs2): each file's maps the average of its
  // epochs, after the filter; the file is read whole.
  std::array<std::optional<EpochRequest>, 2> epochs{};
};
