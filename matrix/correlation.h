#pragma once
// Map correlation, enhancement and colour coding; the six palettes.
#include <cstdint>
#include <span>

// The mean product of the used channels of two maps (indices into both); with polarity off its
// magnitude, so that maps of opposite sign count as alike.
double mapCorrelation(const float* mapA, const float* mapB, std::span<const int> usedChannels, bool polarityOn);
float enhanceCorrelation(float correlation, float exponent);
// The matrix colour of an enhanced correlation: -1..1 with polarity on, 0..1
// with it off, spread over 14..1; 1..14 for every input.
std::int16_t correlationColour(float enhanced, bool polarityOn);

extern const std::uint32_t PaletteTable[6][16];
