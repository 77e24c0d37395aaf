#pragma once
// What a run's settings are called where they are shown after it: the title
// its screens carry and the line that names how the channels were prepared.
#include <string>

#include "run/run_settings.h"

// "VESKAN (average reference)" when every map loses its mean first, which
// makes each correlation another one than the plain; empty otherwise.
std::string runTitle(const RunSettings& settings);

// One line of a help screen's settings, within its 78 characters: the filter
// and --demean, or that there are none ("  Band-pass 1-40 Hz (zero-phase
// Butterworth, order 4), then --demean").
std::string preparationSetting(const SeriesPreparation& preparation);
