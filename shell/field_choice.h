#pragma once
// What F2 does in each field of the form.
#include <cstdint>

#include "shell/run_parameters.h"

// The file chooser for the three file fields, the choice list for Palette and
// Polarity on; nothing for Frames and Enhancement.
void chooseForField(RunParameters& parameters, std::int16_t field);
