#pragma once
// The frames of one recording or frame data file as the program reads them,
// before any scaling: what the Python module hands its users as data.
#include <cstdint>
#include <string>
#include <vector>

#include "montage/montage.h"

struct SeriesRead {
  std::vector<float> values;  // frame-major, channels values a frame
  int channels = 0;
  std::vector<std::string> labels;  // empty for a frame file read without labels
  double samplingRate = 0;          // a recording's; 0 for a frame file
  std::int64_t firstFrame = 0;      // the frame of the file that is frame 0 here
  std::string cause;                // what is wrong, without the file's name
  int error = 0;                    // errno for cannotOpen
};

// cannotRead: the file is no recording or frame file the program can read,
// or it ends inside a frame; badRequest: the start, the count or the
// channels asked for do not fit the file.
enum class SeriesReadResult : std::int16_t { ok, cannotOpen, cannotRead, badRequest, noMemory };

// start as --start1 reads it ("1200", "2.5s"); frames < 0 reads every
// complete frame.  montage null: a recording's data channels, every one; a
// frame file then cannot be read (nothing says how many values a frame has).
// With a montage, the channels it names, as a run with it would read them.
[[nodiscard]] SeriesReadResult seriesRead(const std::string& path, const std::string& start, std::int64_t frames,
                                          const Montage* montage, SeriesRead& read);
