#pragma once
// The correlation matrix viewer: one call is one run.
#include <cstdint>
#include <string>
#include <string_view>

#include "run/run_request.h"

// One pixel a frame in a 480-pixel window: more frames than this are shown
// as an overview of blocks.
inline constexpr int screenFrames = 480;

// How a run ended.  file1Failed also covers a file that ends inside a frame.
// montageMismatch: a recording's channels do not fit the montage (a label it
// lacks, or another number of channels).
enum class ViewerResult : std::int16_t {
  normalEnd = 0,
  file1Failed = 1,
  file2Failed = 2,
  outOfMemory = 3,
  montageMismatch = 4,
  loadStopped = 5,  // Esc while the files were read: nothing was shown
};

// The run the request asks for, its files read together up to file 1's
// count (at most maxFrames; the form's counts are 16-bit).  framesUsed: the
// frames used, on a normal return.  cause says after a failure which file and
// what is wrong with it.  Keys typed while the files are read wait for the
// screen that follows; an Esc among them stops the reading.
[[nodiscard]] ViewerResult showCorrelationMatrix(const RunRequest& request, std::int16_t& framesUsed,
                                                 std::string& cause);
