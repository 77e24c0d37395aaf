#pragma once
// The form's state: the seven form values and what each F10 derives from them.
// The viewer gets paletteIndex, enhancement and polarityOn as its RunSettings.
#include <cstdint>
#include <string>

#include "montage/montage.h"
#include "output/colour_map.h"
#include "recordings/frame_start.h"

inline constexpr int formFieldCount = 7;

struct RunParameters {
  std::string values[formFieldCount];  // blank-filled form values, edited in place
  bool averageReference = false;       // --average-reference, for the viewer's RunSettings
  std::int16_t paletteIndex = 0;
  float enhancement = 1.0f;
  std::int16_t polarityOn = 1;
  std::int16_t frameCount = 0;
  Montage montage;
  // Where each file's frames begin, from the command line; the same for every run.
  FrameStart start1{}, start2{};
  // Why the last F10 failed, in plain words (which file, where, what was
  // expected); empty after a run that did not fail.
  std::string lastFailure;
  int threads = 0;  // the command line's, for the matrix; 0: every core
  FigureColours figureColours;  // the command line's, for S's figure
  bool mapLabels = false;       // --labels, for the maps M writes
};
