#pragma once
// The wait after a failure the user can correct.
#include <cstdint>
#include <string_view>

#include "shell/form_cycle.h"

// Shows the message with a bell and waits for one key.  Esc leads to the quit
// question with the current field unchanged; any other key clears the message
// line, puts the cursor into failureField and continues with continueWith.
FormStep waitAfterFailure(std::string_view message, std::int16_t failureField, FormStep continueWith,
                          std::int16_t& currentField);
