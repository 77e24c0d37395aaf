#pragma once
// Where a data set's frames start: a frame number counted from 0 ("1200"),
// or for a recording, which has a sampling rate, a time from its beginning
// ("2.5s", "800ms").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct FrameStart {
  enum Kind { frame, seconds } kind = frame;
  double value = 0;  // a frame number, or seconds
};

// False with a message for a malformed or negative value.
bool parseFrameStart(std::string_view text, FrameStart& start, std::string& error);
// The frame a start names; a time is taken to the nearest frame.  False with a
// message for a time without a sampling rate (a text file has none) or a frame
// beyond what can be counted.
bool resolveFrameStart(const FrameStart& start, std::optional<double> samplingRateHz, std::int64_t& frame,
                       std::string& error);
