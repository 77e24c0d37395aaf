#pragma once
// What K and G add to the matrix screens: each file's microstate classes as a
// colour strip along its side of the matrix with a legend of the classes, and
// each file's GFP as a curve beside it.  Everything drawn keeps the pixels it
// covers, so that turning it off gives the screen back as it was.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "run/loaded_run.h"
#include "run/run_classes.h"
#include "viewer/loop_parts.h"

// The frames a pixel of an axis stands for: pixel i covers frames
// first + i x block up to the axis's end (first + count), the last block
// perhaps shorter.
struct StripAxis {
  int first = 0, count = 0, block = 1;
};

// Where the matrix lies: its left column and bottom row (screen pixels), its
// size in pixels, the frames of its axes, and the first row above it that is
// not free (the readout's text, which the strips leave clear).
struct StripPlace {
  int x0 = 0, y0 = 0, columns = 0, rows = 0;
  StripAxis across, up;
  int readoutBottom = 0;
};

struct StripPixels {
  int left = 0, top = 0, right = -1, bottom = -1;  // screen pixels, both ends included
  std::vector<std::uint8_t> pixels;
};

struct ClassStrips {
  const LoadedRun* run = nullptr;
  const RunClasses* classes = nullptr;  // none, or none fitted: the run has no classes
  bool classesOn = false, gfpOn = false;
  // Each file's GFP of its series' frames and its largest, made at the first G.
  std::array<std::vector<double>, 2> gfp;
  std::array<double, 2> gfpLargest{};
  bool overMatrix = false;  // the last drawing found no room beside the matrix
  std::vector<StripPixels> under;  // what the drawing covers, in the order drawn
};

[[nodiscard]] inline bool stripsHaveClasses(const ClassStrips& strips) {
  return strips.classes != nullptr && strips.classes->clusters > 0;
}

// The class a pixel of an axis shows: the class most of its frames have
// (between equal counts, that of the earliest frame), -1 unlabelled counting
// as one.
[[nodiscard]] int stripsBlockClass(const LoadedRun& run, const RunClasses& classes, int file, int first, int last);

// The palette colour of class k of K: spread over the matrix's colours 1..14,
// repeating beyond 14 classes.
[[nodiscard]] int stripsClassColour(int k, int clusters);

// Draws what is on (class strips with their legend, GFP curves), keeping the
// pixels under it; nothing when neither is on.
void stripsDraw(ClassStrips& strips, const StripPlace& place);
// Puts the kept pixels back, the last drawn first.
void stripsErase(ClassStrips& strips);

// "classes 2 and 3" (the classes numbered from 1 as batch mode's files number
// them, "none" for a frame without one).
[[nodiscard]] std::string stripsClassWords(int class1, int class2);

// What K or G says when it is pressed.
[[nodiscard]] std::string stripsStatus(const ClassStrips& strips, bool classesKey);

// A class map as a map of the series (the used channels, scaled to a root
// mean square of 1 as the series' maps are; the others 0).
[[nodiscard]] std::vector<float> stripsClassMap(const RunClasses& classes, const Montage& montage, int k);
// The map windows with the maps of class1 and class2 (numbered as the legend
// numbers them), where a file without a class (-1) keeps its frame's map,
// and the maps caption saying which.
void stripsDrawClassMaps(PairMaps& maps, const Montage& montage, const RunClasses& classes, int class1,
                         const float* frameMap1, int frame1, int class2, const float* frameMap2, int frame2);
