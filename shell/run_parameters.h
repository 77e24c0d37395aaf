#pragma once
// The form's state: the seven form values and what each F10 derives from them.
#include <cstdint>
#include <string>

#include "montage/montage.h"
#include "run/run_settings.h"

inline constexpr int formFieldCount = 7;

struct RunParameters {
  std::string values[formFieldCount];  // blank-filled form values, edited in place
  // The palette, enhancement and polarity from the form's values; the average
  // reference, the threads and where each file's frames begin from the
  // command line, the same for every run.
  RunSettings settings;
  std::int16_t frameCount = 0;
  Montage montage;
  // Why the last F10 failed, in plain words (which file, where, what was
  // expected); empty after a run that did not fail.
  std::string lastFailure;
};
