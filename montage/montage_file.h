#pragma once
// The montage file reader.
#include <cstdint>
#include <string_view>

#include "montage/montage.h"

// Fills the record from the named montage file.  0 read, -1 the file cannot be
// opened, -2 the file is bad, -3 no memory for the channel assignment.  After a
// failure the record holds what was stored up to that point.
std::int16_t readMontage(std::string_view name, Montage& montage);
