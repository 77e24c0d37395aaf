#pragma once
// The correlation matrix viewer: one call is one run.
#include <cstdint>
#include <string>
#include <string_view>

#include "montage/montage.h"
#include "run/run_settings.h"

// One pixel a frame in a 480-pixel window: more frames than this cannot be shown.
inline constexpr int maxFrames = 480;

// How a run ended.  file1Failed also covers a file that ends inside a frame.
// montageMismatch: a recording's channels do not fit the montage (a label it
// lacks, or another number of channels).
enum class ViewerResult : std::int16_t {
  normalEnd = 0,
  file1Failed = 1,
  file2Failed = 2,
  outOfMemory = 3,
  montageMismatch = 4,
};

// frameCount: the requested frames on entry, the frames used on a normal return.
// cause says after a failure which file and what is wrong with it.
[[nodiscard]] ViewerResult showCorrelationMatrix(std::string_view fileName1, std::string_view fileName2,
                                                 std::int16_t& frameCount, Montage montage,
                                                 const RunSettings& settings, std::string& cause);
