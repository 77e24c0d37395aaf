#pragma once
// The correlation matrix viewer: one call is one run.
#include <cstdint>
#include <string>
#include <string_view>

#include "montage/montage.h"
#include "output/colour_map.h"
#include "recordings/frame_start.h"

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
  FigureColours figureColours{};  // of the figure S writes
  bool mapLabels = false;       // the electrodes' labels on the maps M writes
};

// frameCount: the requested frames on entry, the frames used on a normal return.
// cause, when given, says after a failure which file and what is wrong with it.
ViewerResult showCorrelationMatrix(std::string_view fileName1, std::string_view fileName2,
                                   std::int16_t& frameCount, Montage montage, const RunSettings& settings,
                                   std::string* cause = nullptr);
