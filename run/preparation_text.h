#pragma once
// The preparation of a run in words, for the titles of its figures.
#include <string>

#include "run/run_settings.h"

// "band-pass 1-40 Hz, channel means removed" and the like; empty when the
// maps are used as the files give them.  The average reference is named by
// the titles on their own, as it always was.
std::string preparationText(const RunSettings& settings);

// The line under a figure's title that names it: "Prepared: " and the text;
// empty without a preparation.
std::string preparationLine(const RunSettings& settings);
