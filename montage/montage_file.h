#pragma once
// The montage file reader.
#include <cstdint>
#include <string_view>

#include "montage/montage.h"

// Fills the record from the named montage file, usedChannels included.  After a
// failure the record holds what was stored up to that point.
std::int16_t readMontage(std::string_view name, Montage& montage);
