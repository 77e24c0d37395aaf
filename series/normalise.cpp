#include "series/normalise.h"

#include <cmath>

#include "matrix/average_reference.h"

void normaliseMap(float* map, const Montage& montage, bool averageReference) {
  const std::vector<int>& usedChannels = montage.usedChannels;
  if (averageReference) averageReferenceMap(map, usedChannels.data(), usedChannels.size());
  float sum = 0.0f;
  for (const int c : usedChannels) sum = sum + map[c] * map[c];
  const double used = double(usedChannels.size());
  if (sum == 0.0f || !std::isfinite(sum)) {
    // The float sum says nothing when it overflows (values beyond about 1e19
    // would make the whole map 0) or when the squares of values that are not
    // all zero underflow (below about 1e-19, the map would stay unscaled):
    // such a map is scaled from a sum in double, which holds every float's square.
    double wideSum = 0.0;
    for (const int c : usedChannels) wideSum += double(map[c]) * double(map[c]);
    // A zero sum also covers a montage without used channels, so used is never 0 below.
    if (wideSum == 0.0) return;
    const double wideRms = std::sqrt(wideSum / used);
    for (const int c : usedChannels) map[c] = float(double(map[c]) / wideRms);
    return;
  }
  const float rms = float(std::sqrt(double(sum) / used));
  for (const int c : usedChannels) map[c] = float(double(map[c]) / double(rms));
}
