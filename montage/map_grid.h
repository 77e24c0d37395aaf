#pragma once
// One map laid out on the montage's node grid and filled between the
// electrodes by four single sweeps of local rules.  The grid is stored row by
// row (node = row x gridColumns + column, row 0 at the top); values and marks
// are two flat arrays of gridColumns x gridRows entries owned by the caller.
#include <cstdint>

#include "montage/montage.h"

struct MapGrid {
  float* values;
  std::int16_t* marks;  // 1 marked (placed or filled), 0 unmarked
};

// The number of nodes of the montage's grid, 0 when a dimension is not positive.
int gridNodeCount(const Montage& montage);

// Clears the grid, then puts the used channels (montage.usedChannels) and the
// reference (value 0) on their nodes.  Nodes outside the grid are never written.
void placeChannels(MapGrid& grid, const float* map, const Montage& montage);
// The passes, to be run once each in this order after placeChannels.
void bridgeGaps(MapGrid& grid, const Montage& montage);
void fillFromDiagonals(MapGrid& grid, const Montage& montage);
void fillFromNeighbours(MapGrid& grid, const Montage& montage);
// Gives unmarked nodes the value that makes a square with three marked corners
// planar; the nodes stay unmarked.
void extrapolateCorners(MapGrid& grid, const Montage& montage);

// A double result stored in a float, overflowing to an infinity of its sign
// rather than leaving the float range.
float storedFloat(double value);
