#pragma once
// The frames of one recording or frame data file as the program reads them,
// before any scaling: what the Python module hands its users as data.
#include <cstdint>
#include <string>

#include "montage/montage.h"
#include "series/load_series.h"
#include "series/preparation.h"

struct SeriesRead {
  LoadedSeries loaded;  // the values unscaled; series.values from malloc
  std::vector<std::string> labels;  // the montage's, else the recording's; empty when neither has any
  std::string cause;  // what is wrong, without the file's name
  int error = 0;      // the system's error number for cannotOpen
};

// cannotRead: the file is no recording or frame file the program can read,
// or it ends inside a frame; badRequest: the start, the count or the
// channels asked for do not fit the file, or the filter cannot be made at
// the file's rate (none known, an edge outside 0 to half of it); stopped: the
// stop request said so, and nothing is kept.
enum class SeriesReadResult : std::int16_t { ok, cannotOpen, cannotRead, badRequest, noMemory, stopped };

// start as --start1 reads it ("1200", "2.5s"); frames < 0 reads every
// complete frame.  montage null: a recording's data channels, every one; a
// frame file then cannot be read (nothing says how many values a frame has).
// With a montage, the channels it names, as a run with it reads them.
// preparation: the filter, the frame files' rate and the channel means, as
// the command line's --high-pass, --low-pass, --rate and --demean.  stop is
// asked, on the calling thread, as a run's loading asks it.
[[nodiscard]] SeriesReadResult seriesRead(const std::string& path, const std::string& start, std::int64_t frames,
                                          const Montage* montage, const SeriesPreparation& preparation,
                                          SeriesRead& read, const SeriesStop& stop = {});
