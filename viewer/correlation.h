#pragma once
// Map correlation, enhancement and colour coding; the six palettes.
#include <cstdint>

#include "montage/montage.h"

// Reads runParameters.polarityOn.
double mapCorrelation(const float* mapA, const float* mapB, const Montage& montage);
float enhanceCorrelation(float correlation, float exponent);
// Reads runParameters.polarityOn; 1..14 for every input.
std::int16_t correlationColour(float enhanced);

extern const std::uint32_t PaletteTable[6][16];
