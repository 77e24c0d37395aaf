#pragma once
// The form's state: the seven form values and what each F10 derives from them.
// The viewer gets paletteIndex, enhancement and polarityOn as its RunSettings.
#include <cstdint>
#include <string>

#include "montage/montage.h"

inline constexpr int formFieldCount = 7;

struct RunParameters {
  std::string values[formFieldCount];  // blank-filled form values, edited in place
  bool averageReference = false;       // --average-reference, for the viewer's RunSettings
  std::int16_t paletteIndex = 0;
  float enhancement = 1.0f;
  std::int16_t polarityOn = 1;
  std::int16_t frameCount = 0;
  Montage montage;
  std::string lastFailure;
  int threads = 0;  // the command line's, for the matrix; 0: every core
};
