#pragma once
// The average reference of one map: every used channel less the mean of the
// used channels.  Scaled afterwards to a root mean square of 1, two such maps
// have as their mean product the Pearson correlation of their used values.
// The viewer, the batch run and the series kernel all take it from here, so
// that they agree to the bit.
#include <cmath>
#include <cstddef>

// The sum of the used values in channel order in a 32-bit float (each partial
// sum rounded to float), the mean as that sum divided by the used count in
// double and rounded to float, subtracted from each used value in float.
// A map whose sum or differences would leave the float range is first
// multiplied by 2^-16 (exact for all but the smallest values; the scaling
// that follows undoes it, so no correlation changes).  Without a used channel,
// or with a used value that is not finite, the map stays as it is.
inline void averageReferenceMap(float* map, const int* used, std::size_t usedCount) {
  if (usedCount == 0) return;
  for (std::size_t i = 0; i < usedCount; ++i)
    if (!std::isfinite(map[used[i]])) return;
  for (int attempt = 0; attempt < 2; ++attempt) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < usedCount; ++i) sum = sum + map[used[i]];
    const float mean = float(double(sum) / double(usedCount));
    bool fits = std::isfinite(sum);
    for (std::size_t i = 0; fits && i < usedCount; ++i) fits = std::isfinite(map[used[i]] - mean);
    if (fits) {
      for (std::size_t i = 0; i < usedCount; ++i) map[used[i]] = map[used[i]] - mean;
      return;
    }
    // Once scaled, 32767 values of at most the largest float sum to less than it.
    for (std::size_t i = 0; i < usedCount; ++i) map[used[i]] = std::ldexp(map[used[i]], -16);
  }
}
