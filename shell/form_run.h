#pragma once
// A run started with F10: the montage, the checks of the form values in their
// fixed order, then the viewer.
#include <cstdint>

#include "shell/form_cycle.h"
#include "shell/run_parameters.h"

// Stops at the first failure, which goes through the message wait; returns the
// step the form continues with.
FormStep startRun(RunParameters& parameters, std::int16_t& currentField);
