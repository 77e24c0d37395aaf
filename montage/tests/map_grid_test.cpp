#include "montage/map_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// A grid with its own buffers.  Values are written as the expected float of
// the double expression, so every comparison below is exact.
struct TestGrid {
  Montage montage;
  std::vector<float> values;
  std::vector<std::int16_t> marks;
  MapGrid grid;

  TestGrid(int columns, int rows, std::vector<std::int16_t> assignment, int reference = -1) {
    montage.channelCount = static_cast<std::int16_t>(assignment.size());
    montage.electrodeCount = montage.channelCount;
    montage.referenceCell = static_cast<std::int16_t>(reference);
    montage.gridColumns = static_cast<std::int16_t>(columns);
    montage.gridRows = static_cast<std::int16_t>(rows);
    montage.assignment = std::move(assignment);
    montageFindUsedChannels(montage);
    // One spare node on each side catches a write outside the grid.
    values.assign(static_cast<std::size_t>(columns * rows + 2), -99.0f);
    marks.assign(static_cast<std::size_t>(columns * rows + 2), 7);
    grid = {values.data() + 1, marks.data() + 1};
  }
  float value(int c, int r) const { return grid.values[r * montage.gridColumns + c]; }
  int mark(int c, int r) const { return grid.marks[r * montage.gridColumns + c]; }
  void place(const std::vector<float>& map) { placeChannels(grid, map.data(), montage); }
  void guardsIntact() const {
    EXPECT_EQ(values.front(), -99.0f);
    EXPECT_EQ(values.back(), -99.0f);
    EXPECT_EQ(marks.front(), 7);
    EXPECT_EQ(marks.back(), 7);
  }
};

struct NodeExpectation {
  int column, row;
  float value;
  int mark;
};

void expectNodes(const TestGrid& g, const std::vector<NodeExpectation>& nodes, const char* stage) {
  for (const auto& n : nodes) {
    EXPECT_EQ(g.value(n.column, n.row), n.value) << stage << " node (" << n.column << ", " << n.row << ")";
    EXPECT_EQ(g.mark(n.column, n.row), n.mark) << stage << " node (" << n.column << ", " << n.row << ")";
  }
}

float f(double v) { return static_cast<float>(v); }

TEST(MapGrid, ThreeByThreeCornersFillCentreThenEdges) {
  TestGrid g(3, 3, {0, 2, 6, 8});
  g.place({1, 2, 4, 8});
  const std::vector<NodeExpectation> placed = {
      {0, 0, 1, 1}, {1, 0, 0, 0}, {2, 0, 2, 1}, {0, 1, 0, 0}, {1, 1, 0, 0},
      {2, 1, 0, 0}, {0, 2, 4, 1}, {1, 2, 0, 0}, {2, 2, 8, 1}};
  expectNodes(g, placed, "placed");

  bridgeGaps(g.grid, g.montage);
  expectNodes(g, placed, "pass 1");

  fillFromDiagonals(g.grid, g.montage);
  expectNodes(g, {{1, 1, 3.75f, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}}, "pass 2");

  fillFromNeighbours(g.grid, g.montage);
  const std::vector<NodeExpectation> filled = {
      {0, 0, 1, 1},           {1, 0, 2.25f, 1}, {2, 0, 2, 1},
      {0, 1, f(8.75 / 3.0), 1}, {1, 1, 3.75f, 1}, {2, 1, f(13.75 / 3.0), 1},
      {0, 2, 4, 1},           {1, 2, 5.25f, 1}, {2, 2, 8, 1}};
  expectNodes(g, filled, "pass 3");

  extrapolateCorners(g.grid, g.montage);
  expectNodes(g, filled, "pass 4");
  g.guardsIntact();
}

TEST(MapGrid, FiveByFiveCrossWorkedThroughAllPasses) {
  // top middle 12, middle left 3, middle right 6, bottom middle 9
  TestGrid g(5, 5, {2, 10, 14, 22});
  g.place({12, 3, 6, 9});

  bridgeGaps(g.grid, g.montage);
  // All four directions bridge: the first combination wins and the 12 is unused.
  expectNodes(g, {{2, 2, 6, 1}, {2, 1, 0, 0}, {1, 2, 0, 0}}, "pass 1");

  fillFromDiagonals(g.grid, g.montage);
  expectNodes(g, {{1, 1, 7, 1}, {1, 3, 6, 1}, {3, 1, 8, 1}, {3, 3, 7, 1}, {2, 1, 0, 0}}, "pass 2");

  fillFromNeighbours(g.grid, g.montage);
  expectNodes(g, {{2, 1, 8.25f, 1}, {1, 2, 5.5f, 1}, {3, 2, 6.75f, 1}, {2, 3, 7, 1}}, "pass 3");

  extrapolateCorners(g.grid, g.montage);
  expectNodes(g,
              {{1, 0, 10.75f, 0}, {3, 0, 11.75f, 0}, {0, 1, 4.5f, 0}, {4, 1, 7.25f, 0},
               {0, 3, 3.5f, 0}, {4, 3, 6.25f, 0}, {1, 4, 8, 0}, {3, 4, 9, 0},
               {0, 0, 0, 0}, {4, 0, 0, 0}, {0, 4, 0, 0}, {4, 4, 0, 0}},
              "pass 4");
  // The marked part of the grid is untouched by pass 4.
  expectNodes(g, {{2, 0, 12, 1}, {0, 2, 3, 1}, {2, 2, 6, 1}, {2, 1, 8.25f, 1}}, "pass 4");
  g.guardsIntact();
}

TEST(MapGrid, FullGridIsLeftAsPlaced) {
  std::vector<std::int16_t> assignment;
  std::vector<float> map;
  for (int n = 0; n < 12; ++n) {
    assignment.push_back(static_cast<std::int16_t>(n));
    map.push_back(0.1f * static_cast<float>(n * n) - 3.0f);
  }
  TestGrid g(4, 3, assignment);
  g.place(map);
  bridgeGaps(g.grid, g.montage);
  fillFromDiagonals(g.grid, g.montage);
  fillFromNeighbours(g.grid, g.montage);
  extrapolateCorners(g.grid, g.montage);
  for (int n = 0; n < 12; ++n) {
    EXPECT_EQ(g.grid.values[n], map[static_cast<std::size_t>(n)]) << n;
    EXPECT_EQ(g.grid.marks[n], 1) << n;
  }
}

TEST(MapGrid, PlacingSkipsExcludedAndOutsideNodesAndTheReferenceWins) {
  // 3 x 2 grid: channel 0 on node 1, channel 1 excluded, channel 2 on the
  // reference node 4, channel 3 beyond the grid, channel 4 on node 1 again.
  TestGrid g(3, 2, {1, -1, 4, 6, 1}, 4);
  g.place({5, 6, 7, 8, 9});
  expectNodes(g, {{0, 0, 0, 0}, {1, 0, 9, 1}, {2, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 1}, {2, 1, 0, 0}},
              "placed");
  g.guardsIntact();

  // A reference outside the grid, and an assignment shorter than the channel
  // count, are both ignored rather than followed.
  TestGrid h(2, 2, {0, 3}, 4);
  h.montage.channelCount = 5;
  h.place({1, 2, 3, 4, 5});
  expectNodes(h, {{0, 0, 1, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 2, 1}}, "placed");
  h.guardsIntact();
}

// Every pass on a single node whose surroundings are set by hand.
struct PassCase {
  const char* name;
  void (*pass)(MapGrid&, const Montage&);
  std::vector<NodeExpectation> marked;  // placed around the centre (2, 2) of a 5 x 5 grid
  float centreValue;
  int centreMark;
};

TEST(MapGrid, SingleNodeRules) {
  const std::vector<PassCase> cases = {
      {"bridge: left, right, down", bridgeGaps, {{0, 2, 1, 1}, {4, 2, 2, 1}, {2, 4, 4, 1}}, f(7.0 / 3.0), 1},
      {"bridge: up, right, down", bridgeGaps, {{2, 0, 1, 1}, {4, 2, 2, 1}, {2, 4, 4, 1}}, f(7.0 / 3.0), 1},
      {"bridge: up, left, down", bridgeGaps, {{2, 0, 1, 1}, {0, 2, 2, 1}, {2, 4, 5, 1}}, f(8.0 / 3.0), 1},
      {"bridge: up, left, right", bridgeGaps, {{2, 0, 1, 1}, {0, 2, 2, 1}, {4, 2, 6, 1}}, 3, 1},
      {"bridge: two directions are not enough", bridgeGaps, {{0, 2, 1, 1}, {4, 2, 2, 1}}, 0, 0},
      {"bridge: a marked node in between blocks",
       bridgeGaps,
       {{0, 2, 1, 1}, {4, 2, 2, 1}, {2, 4, 4, 1}, {2, 3, 9, 1}},
       0,
       0},
      {"diagonals: all four", fillFromDiagonals, {{1, 1, 1, 1}, {3, 1, 2, 1}, {1, 3, 4, 1}, {3, 3, 8, 1}}, 3.75f, 1},
      {"diagonals: up-left, up-right, down-left", fillFromDiagonals, {{1, 1, 1, 1}, {3, 1, 2, 1}, {1, 3, 4, 1}},
       f(7.0 / 3.0), 1},
      {"diagonals: up-right, down-left, down-right", fillFromDiagonals,
       {{3, 1, 2, 1}, {1, 3, 4, 1}, {3, 3, 8, 1}}, f(14.0 / 3.0), 1},
      {"diagonals: two", fillFromDiagonals, {{1, 1, 1, 1}, {3, 3, 8, 1}}, 0, 0},
      {"neighbours: all four", fillFromNeighbours, {{1, 2, 1, 1}, {3, 2, 2, 1}, {2, 1, 4, 1}, {2, 3, 8, 1}},
       3.75f, 1},
      {"neighbours: left, up, down", fillFromNeighbours, {{1, 2, 1, 1}, {2, 1, 4, 1}, {2, 3, 8, 1}},
       f(13.0 / 3.0), 1},
      {"neighbours: two", fillFromNeighbours, {{1, 2, 1, 1}, {2, 3, 8, 1}}, 0, 0},
      {"corner: right, down, down-right", extrapolateCorners, {{3, 2, 5, 1}, {2, 3, 7, 1}, {3, 3, 2, 1}}, 10, 0},
      {"corner: left, down-left, down", extrapolateCorners, {{1, 2, 5, 1}, {1, 3, 2, 1}, {2, 3, 7, 1}}, 10, 0},
      {"corner: up, up-right, right", extrapolateCorners, {{2, 1, 5, 1}, {3, 1, 2, 1}, {3, 2, 7, 1}}, 10, 0},
      {"corner: up-left, up, left", extrapolateCorners, {{1, 1, 2, 1}, {2, 1, 5, 1}, {1, 2, 7, 1}}, 10, 0},
      // Both the first and the last square complete here; the first decides.
      {"corner: first square wins", extrapolateCorners,
       {{3, 2, 5, 1}, {2, 3, 7, 1}, {3, 3, 2, 1}, {1, 1, 0, 1}, {2, 1, 0, 1}, {1, 2, 0, 1}}, 10, 0},
      {"corner: an unmarked value is not a corner", extrapolateCorners,
       {{3, 2, 5, 1}, {2, 3, 7, 1}, {3, 3, 2, 0}}, 0, 0},
  };
  for (const auto& tc : cases) {
    TestGrid g(5, 5, {});
    g.place({});
    for (const auto& n : tc.marked) {
      g.grid.values[n.row * 5 + n.column] = n.value;
      g.grid.marks[n.row * 5 + n.column] = static_cast<std::int16_t>(n.mark);
    }
    tc.pass(g.grid, g.montage);
    EXPECT_EQ(g.value(2, 2), tc.centreValue) << tc.name;
    EXPECT_EQ(g.mark(2, 2), tc.centreMark) << tc.name;
  }
}

TEST(MapGrid, SweepRunsColumnByColumnAndFillsInPlace) {
  // Pass 3 on a 3 x 4 grid: (1,1) is filled from three neighbours, and (1,2)
  // just below it then counts (1,1) as marked, with its stored float value.
  //   row 0:  .  1  .
  //   row 1:  2  .  4
  //   row 2:  8  .  .
  //   row 3:  . 16  .
  TestGrid g(3, 4, {1, 3, 5, 6, 10});
  g.place({1, 2, 4, 8, 16});
  fillFromNeighbours(g.grid, g.montage);
  const float upper = f(7.0 / 3.0);
  expectNodes(g,
              {{1, 1, upper, 1}, {1, 2, f((8.0 + upper + 16.0) / 3.0), 1}, {0, 0, 0, 0}, {2, 0, 0, 0},
               {2, 2, 0, 0}, {0, 3, 0, 0}, {2, 3, 0, 0}},
              "pass 3");
  g.guardsIntact();

  // Pass 2 on a 4 x 4 grid: A = (1,2) lies in an earlier column than B = (2,1),
  // so A is visited while B is still open and keeps only two marked diagonals;
  // a row-by-row sweep would have filled B first and then A.
  //   row 0:  .  4  .  8
  //   row 1:  1  .  B  .
  //   row 2:  .  A  . 16
  //   row 3:  2  .  .  .
  TestGrid h(4, 4, {4, 12, 1, 3, 11});
  h.place({1, 2, 4, 8, 16});
  fillFromDiagonals(h.grid, h.montage);
  expectNodes(h, {{2, 1, f(28.0 / 3.0), 1}, {1, 2, 0, 0}}, "pass 2");
  h.guardsIntact();
}

TEST(MapGrid, ExtremeValuesStayFloatsWithoutLeavingTheirRange) {
  const float big = std::numeric_limits<float>::max();
  TestGrid g(2, 2, {1, 2, 3});
  g.place({big, big, -big});
  extrapolateCorners(g.grid, g.montage);
  EXPECT_EQ(g.value(0, 0), std::numeric_limits<float>::infinity());
  EXPECT_EQ(g.mark(0, 0), 0);
  EXPECT_EQ(storedFloat(-1e300), -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(storedFloat(std::nan(""))));
}

}  // namespace
