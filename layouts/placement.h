#pragma once
// Electrodes on the map grid: the positions projected as topographic maps
// show them, then scaled onto a square grid where each electrode gets a node
// of its own close to where it lies.
#include <optional>
#include <vector>

#include "layouts/map_check.h"
#include "layouts/positions.h"

// A projected electrode: x to the right, y to the nose, in radians of arc
// from the vertex (an azimuthal equidistant projection about the vertex).
struct PlanePoint {
  double x = 0, y = 0;
};

PlanePoint projectPosition(const ElectrodePosition& position);

// The largest square grid the renderer draws.
inline constexpr int maxGridSide = 127;

struct GridPlacement {
  int gridSide = 0;        // columns = rows
  std::vector<int> nodes;  // one a point, numbered row by row from the top left
  // Where each point lies in node units before it was moved onto its node:
  // column = scale * x + offsetX, row = offsetY - scale * y.
  double scale = 0, offsetX = 0, offsetY = 0;
};

// The head of the map: within 95 degrees of the vertex, the ear-nose-inion
// line with a margin.  The rules of a good placement hold inside it; the
// electrodes beyond (cheeks, neck) only need nodes of their own.
inline constexpr double headRadius = 95.0 * 3.14159265358979323846 / 180.0;

// The head in the node units of a placement; the whole plane when no point
// lies inside the head circle.
HeadOutline headOutlineOf(const GridPlacement& placement, const std::vector<PlanePoint>& points);

// Two coordinates closer than this (in node units) count as equal when the
// left-right and front-back order is kept.
inline constexpr double orderTolerance = 1e-9;

// Points closer than this (radians) are one place under two names; they
// share a node.
inline constexpr double samePlace = 1e-6;

// The distance in node spacings between a point's scaled position and its node.
double movedBy(const GridPlacement& placement, const PlanePoint& point, int node);

// A placement on the smallest grid, or on a side of gridSide when it is not 0,
// where no two points share a node, none moves by a node spacing or more, the
// order across and down is kept, every row and column between the outermost
// ones inside the head holds a point, and the map drawn from the points is one piece without
// holes.  None when no such grid is found.
std::optional<GridPlacement> placeOnGrid(const std::vector<PlanePoint>& points, int gridSide = 0);
