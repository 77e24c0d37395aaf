#pragma once
// Presets from the command line.
#include <cstdint>
#include <string>

// Argument i (from 1, while below both argumentCount and valueCount) goes to
// value i - 1: written over the value from its start with the rest of the old
// width blanked, or, when it is longer than the value, replacing it whole.
void applyArguments(int argumentCount, const char* const* arguments, std::string* values,
                    std::int16_t valueCount);
