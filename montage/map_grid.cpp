#include "montage/map_grid.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace {

// The grid as the passes see it: a node outside counts as unmarked, so every
// rule that needs it marked fails without reading outside the buffers.
struct Nodes {
  int columns, rows;
  float* values;
  std::int16_t* marks;

  bool inside(int c, int r) const { return c >= 0 && c < columns && r >= 0 && r < rows; }
  int index(int c, int r) const { return r * columns + c; }
  bool marked(int c, int r) const { return inside(c, r) && marks[index(c, r)] != 0; }
  double value(int c, int r) const { return values[index(c, r)]; }
};

Nodes nodesOf(MapGrid& grid, const Montage& montage) {
  return {montage.gridColumns, montage.gridRows, grid.values, grid.marks};
}

// Column by column, each column from the top; filled nodes count as marked for
// every later visit of the same sweep.
template <typename Fill>
void sweep(const Nodes& g, Fill fill) {
  if (g.columns <= 0 || g.rows <= 0) return;
  for (int c = 0; c < g.columns; ++c) {
    for (int r = 0; r < g.rows; ++r) {
      if (g.marks[g.index(c, r)] == 0) fill(c, r);
    }
  }
}

struct Step {
  int dc, dr;
};
constexpr Step leftStep{-1, 0}, rightStep{1, 0}, upStep{0, -1}, downStep{0, 1};

// The mean of the marked nodes among the four offsets, taken in their order,
// when at least three of them are marked.
template <std::size_t N>
bool meanOfThreeOrFour(const Nodes& g, int c, int r, const Step (&around)[N], float& result) {
  double sum = 0.0;
  int count = 0;
  for (const Step& s : around) {
    if (g.marked(c + s.dc, r + s.dr)) {
      sum += g.value(c + s.dc, r + s.dr);
      ++count;
    }
  }
  if (count == 4) {
    result = storedFloat(sum / 4.0);
  } else if (count == 3) {
    result = storedFloat(sum / 3.0);
  } else {
    return false;
  }
  return true;
}

}  // namespace

float storedFloat(double value) {
  constexpr double largest = std::numeric_limits<float>::max();
  if (value > largest) return std::numeric_limits<float>::infinity();
  if (value < -largest) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

int gridNodeCount(const Montage& montage) {
  if (montage.gridColumns <= 0 || montage.gridRows <= 0) return 0;
  return montage.gridColumns * montage.gridRows;
}

void placeChannels(MapGrid& grid, const float* map, const Montage& montage) {
  const int nodes = gridNodeCount(montage);
  std::fill_n(grid.values, nodes, 0.0f);
  std::fill_n(grid.marks, nodes, std::int16_t{0});
  for (const int c : montage.usedChannels) {
    const int node = montage.assignment[static_cast<std::size_t>(c)];
    if (node < nodes) {
      grid.values[node] = map[c];
      grid.marks[node] = 1;
    }
  }
  if (montage.referenceCell >= 0 && montage.referenceCell < nodes) {
    grid.values[montage.referenceCell] = 0.0f;
    grid.marks[montage.referenceCell] = 1;
  }
}

void bridgeGaps(MapGrid& grid, const Montage& montage) {
  const Nodes g = nodesOf(grid, montage);
  sweep(g, [&](int c, int r) {
    auto bridges = [&](Step s) {
      return g.marked(c + 2 * s.dc, r + 2 * s.dr) && !g.marked(c + s.dc, r + s.dr);
    };
    static constexpr Step combinations[4][3] = {{leftStep, rightStep, downStep},
                                                {upStep, rightStep, downStep},
                                                {upStep, leftStep, downStep},
                                                {upStep, leftStep, rightStep}};
    for (const auto& combination : combinations) {
      if (bridges(combination[0]) && bridges(combination[1]) && bridges(combination[2])) {
        double sum = 0.0;
        for (const Step& s : combination) sum += g.value(c + 2 * s.dc, r + 2 * s.dr);
        g.values[g.index(c, r)] = storedFloat(sum / 3.0);
        g.marks[g.index(c, r)] = 1;
        return;
      }
    }
  });
}

void fillFromDiagonals(MapGrid& grid, const Montage& montage) {
  const Nodes g = nodesOf(grid, montage);
  static constexpr Step diagonals[4] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  sweep(g, [&](int c, int r) {
    if (meanOfThreeOrFour(g, c, r, diagonals, g.values[g.index(c, r)])) g.marks[g.index(c, r)] = 1;
  });
}

void fillFromNeighbours(MapGrid& grid, const Montage& montage) {
  const Nodes g = nodesOf(grid, montage);
  static constexpr Step axes[4] = {leftStep, rightStep, upStep, downStep};
  sweep(g, [&](int c, int r) {
    if (meanOfThreeOrFour(g, c, r, axes, g.values[g.index(c, r)])) g.marks[g.index(c, r)] = 1;
  });
}

void extrapolateCorners(MapGrid& grid, const Montage& montage) {
  const Nodes g = nodesOf(grid, montage);
  sweep(g, [&](int c, int r) {
    float& v = g.values[g.index(c, r)];
    // Each square is (two neighbouring corners, opposite corner): the missing
    // corner completes the plane through the three.
    if (g.marked(c + 1, r) && g.marked(c, r + 1) && g.marked(c + 1, r + 1)) {
      v = storedFloat(g.value(c + 1, r) + g.value(c, r + 1) - g.value(c + 1, r + 1));
    } else if (g.marked(c - 1, r) && g.marked(c - 1, r + 1) && g.marked(c, r + 1)) {
      v = storedFloat(g.value(c - 1, r) + g.value(c, r + 1) - g.value(c - 1, r + 1));
    } else if (g.marked(c, r - 1) && g.marked(c + 1, r - 1) && g.marked(c + 1, r)) {
      v = storedFloat(g.value(c, r - 1) + g.value(c + 1, r) - g.value(c + 1, r - 1));
    } else if (g.marked(c - 1, r - 1) && g.marked(c, r - 1) && g.marked(c - 1, r)) {
      v = storedFloat(g.value(c - 1, r) + g.value(c, r - 1) - g.value(c - 1, r - 1));
    }
  });
}
