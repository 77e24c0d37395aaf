#pragma once
// How the maps figures draw a map between its electrodes.
#include <cstdint>

// spline: spherical splines through the electrodes at their positions, over
// the whole head; grid: the grid passes of the screen between the montage's
// nodes, within the electrodes.
enum class MapsInterpolation : std::int16_t { spline, grid };

// unit: the maps as prepared, in the file's unit (a recording's microvolts);
// normalised: each map divided by its root mean square, as the correlation
// takes it.
enum class MapsScale : std::int16_t { unit, normalised };

// The colour scale, always -limit to limit: largest, the largest magnitude at
// an electrode of either map; fixed, the limit given; robust, the 99th
// percentile of those magnitudes, so that one wild channel does not wash the
// maps out.  Beyond the limit the end colours.
struct MapsRange {
  enum class Kind : std::int16_t { largest, fixed, robust } kind = Kind::largest;
  double limit = 0;  // fixed
};
