#pragma once
// Whether the map drawn from a montage is one piece without holes: the grid
// is filled by the renderer's own interpolation and its drawn squares are
// laid out as pixels.
#include <limits>

#include "montage/montage.h"

// The head as the map shows it, in node units (column, row): the circle of the
// ear-nose-inion line.  Electrodes outside it (cheeks, neck) may stand apart.
struct HeadOutline {
  double column = 0, row = 0;
  double radius = std::numeric_limits<double>::infinity();
  bool contains(double c, double r) const { return (c - column) * (c - column) + (r - row) * (r - row) <= radius * radius; }
};

enum class MapShape {
  whole,          // one piece inside the head, no hole, every electrode of the head in it
  hole,           // an undrawn area enclosed by the drawn map
  detached,       // the drawn map falls into more than one piece inside the head
  lostElectrode,  // an electrode's node lies in no drawn square
  badGrid,        // the grid is outside what the renderer draws
};

MapShape checkMapShape(const Montage& montage, const HeadOutline& head = {});
