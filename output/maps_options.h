#pragma once
// How the maps figures draw a map between its electrodes.
#include <cstdint>

// spline: spherical splines through the electrodes at their positions, over
// the whole head; grid: the grid passes of the screen between the montage's
// nodes, within the electrodes.
enum class MapsInterpolation : std::int16_t { spline, grid };
