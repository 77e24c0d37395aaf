#pragma once
// A run started with F10: the checks of the form values in their fixed order
// (checkRun), then the viewer.
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/form_cycle.h"
#include "shell/run_parameters.h"
#include "viewer/viewer.h"

using ViewerCall = ViewerResult (*)(const RunRequest& request, std::int16_t& framesUsed, std::string& cause);

// Stops at the first failure, which goes through the message wait; returns the
// step the form continues with.  Tests hand in their own viewer.
FormStep startRun(RunParameters& parameters, std::int16_t& currentField,
                  ViewerCall viewer = showCorrelationMatrix);
