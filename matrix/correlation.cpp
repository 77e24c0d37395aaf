#include "matrix/correlation.h"

#include <cmath>
#include <cstddef>

#include "matrix/matrix.h"

double mapCorrelation(const float* mapA, const float* mapB, std::span<const int> usedChannels, bool polarityOn) {
  float sum = 0.0f;
  for (const int c : usedChannels) sum = sum + mapA[c] * mapB[c];
  const std::size_t used = usedChannels.size();
  // Without a used channel there is nothing to compare; 0 keeps NaN out of
  // everything downstream.
  if (used == 0) return 0.0;
  // The square root of the square of a float is its magnitude exactly in
  // double, so fabs gives the same bits.
  const double magnitude = polarityOn ? double(sum) : std::fabs(double(sum));
  return magnitude / double(used);
}

// The matrix kernel's colours are proven against these, so there is one
// definition of each, kept beside the kernel.
float enhanceCorrelation(float correlation, float exponent) { return matrixPlainEnhance(correlation, exponent); }

std::int16_t correlationColour(float enhanced, bool polarityOn) { return matrixPlainColour(enhanced, polarityOn); }

// (red, green, blue) gun levels 0..63 packed as 0x00BBGGRR.
#define RGB(r, g, b) (std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16)

// The value colours 1..14 run from high to low correlations.  The light ramp
// goes from light red through dark red and dark blue to light blue; the dark
// ramp turns each half round, so that its ends are dark and its middle light.
#define LIGHT_RAMP                                                                                           \
  RGB(63, 47, 47), RGB(63, 33, 33), RGB(63, 23, 23), RGB(59, 0, 0), RGB(52, 0, 0), RGB(45, 0, 0),             \
      RGB(38, 0, 0), RGB(0, 0, 39), RGB(0, 0, 47), RGB(0, 0, 55), RGB(0, 0, 63), RGB(23, 23, 63),             \
      RGB(33, 33, 63), RGB(47, 47, 63)
#define DARK_RAMP                                                                                            \
  RGB(38, 0, 0), RGB(45, 0, 0), RGB(52, 0, 0), RGB(59, 0, 0), RGB(63, 23, 23), RGB(63, 33, 33),               \
      RGB(63, 47, 47), RGB(47, 47, 63), RGB(33, 33, 63), RGB(23, 23, 63), RGB(0, 0, 63), RGB(0, 0, 55),       \
      RGB(0, 0, 47), RGB(0, 0, 39)

const std::uint32_t PaletteTable[6][16] = {
    {RGB(0, 0, 0), LIGHT_RAMP, RGB(63, 63, 63)},
    {RGB(0, 0, 0), DARK_RAMP, RGB(63, 63, 63)},
    {RGB(63, 63, 63), LIGHT_RAMP, RGB(0, 0, 0)},
    {RGB(63, 63, 63), DARK_RAMP, RGB(0, 0, 0)},
    {RGB(0, 0, 0), RGB(4, 4, 4), RGB(8, 8, 8), RGB(12, 12, 12), RGB(16, 16, 16), RGB(20, 20, 20),
     RGB(24, 24, 24), RGB(28, 28, 28), RGB(32, 32, 32), RGB(36, 36, 36), RGB(40, 40, 40), RGB(44, 44, 44),
     RGB(48, 48, 48), RGB(52, 52, 52), RGB(56, 56, 56), RGB(63, 63, 63)},
    {RGB(15, 15, 15), RGB(63, 63, 63), RGB(63, 63, 63), RGB(63, 63, 63), RGB(63, 63, 63), RGB(63, 63, 63),
     RGB(63, 63, 63), RGB(63, 63, 63), RGB(0, 0, 0), RGB(0, 0, 0), RGB(0, 0, 0), RGB(0, 0, 0), RGB(0, 0, 0),
     RGB(0, 0, 0), RGB(0, 0, 0), RGB(63, 63, 63)},
};

#undef DARK_RAMP
#undef LIGHT_RAMP
#undef RGB
