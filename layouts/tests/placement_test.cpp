#include "layouts/placement.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "layouts/builtin_layouts.h"
#include "layouts/map_check.h"

namespace {

std::vector<PlanePoint> projected(const BuiltinLayout& layout) {
  std::vector<PlanePoint> points;
  for (const BuiltinElectrode& e : layout.electrodes) points.push_back(projectPosition({e.label, e.x, e.y, e.z}));
  return points;
}

Montage montageOf(const GridPlacement& placement) {
  Montage montage;
  montage.channelCount = static_cast<std::int16_t>(placement.nodes.size());
  montage.electrodeCount = montage.channelCount;
  montage.referenceCell = -1;
  montage.gridColumns = montage.gridRows = static_cast<std::int16_t>(placement.gridSide);
  for (const int node : placement.nodes) montage.assignment.push_back(static_cast<std::int16_t>(node));
  montageFindUsedChannels(montage);
  return montage;
}

// Every property the placement promises, checked from the outside.
void expectGoodPlacement(const std::vector<PlanePoint>& points, const GridPlacement& placement) {
  const int side = placement.gridSide;
  ASSERT_EQ(placement.nodes.size(), points.size());
  std::set<int> columns, rows, headColumns, headRows;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const int node = placement.nodes[i];
    ASSERT_GE(node, 0);
    ASSERT_LT(node, side * side);
    for (std::size_t j = 0; j < i; ++j) {
      const bool samePlace = points[i].x == points[j].x && points[i].y == points[j].y;
      EXPECT_EQ(node == placement.nodes[j], samePlace) << "electrodes " << j << " and " << i;
    }
    EXPECT_LT(movedBy(placement, points[i], node), 1.0) << "electrode " << i;
    if (headOutlineOf(placement, points).contains(placement.scale * points[i].x + placement.offsetX,
                                                  placement.offsetY - placement.scale * points[i].y)) {
      headColumns.insert(node % side);
      headRows.insert(node / side);
    }
    columns.insert(node % side);
    rows.insert(node / side);
  }
  // Inside the head no row or column is without an electrode.
  for (int c = *headColumns.begin(); c <= *headColumns.rbegin(); ++c) EXPECT_TRUE(columns.count(c)) << "column " << c;
  for (int r = *headRows.begin(); r <= *headRows.rbegin(); ++r) EXPECT_TRUE(rows.count(r)) << "row " << r;
  for (std::size_t a = 0; a < points.size(); ++a) {
    for (std::size_t b = 0; b < points.size(); ++b) {
      const int na = placement.nodes[a], nb = placement.nodes[b];
      if (points[a].x < points[b].x - 1e-9 / placement.scale) {
        EXPECT_LE(na % side, nb % side) << "left-right order of " << a << " and " << b;
      }
      if (points[a].y > points[b].y + 1e-9 / placement.scale) {
        EXPECT_LE(na / side, nb / side) << "front-back order of " << a << " and " << b;
      }
    }
  }
  EXPECT_EQ(checkMapShape(montageOf(placement), headOutlineOf(placement, points)), MapShape::whole);
}

// The grid side each layout takes: the smallest the search finds.  All 343
// electrodes of the 10-5 system at once do not fit: its extra rows between
// Fp and AF lie closer than a third of the spacing of the rest, so a grid fine
// enough for them leaves the electrodes of the rim apart.
TEST(Placement, EveryBuiltinLayoutFitsAGridWithoutHoles) {
  const std::pair<std::string_view, int> expectedSide[] = {
      {"standard_1020", 14},   {"standard_1005", 0},   {"biosemi16", 5},
      {"biosemi32", 7},        {"biosemi64", 10},      {"biosemi128", 16},
      {"biosemi256", 25},      {"GSN-HydroCel-32", 7}, {"GSN-HydroCel-64_1.0", 12},
      {"GSN-HydroCel-128", 19}, {"GSN-HydroCel-256", 28},
  };
  ASSERT_EQ(builtinLayouts().size(), std::size(expectedSide));
  for (const auto& [name, side] : expectedSide) {
    SCOPED_TRACE(std::string(name));
    const BuiltinLayout* layout = nullptr;
    for (const BuiltinLayout& l : builtinLayouts()) layout = l.name == name ? &l : layout;
    ASSERT_TRUE(layout);
    const auto points = projected(*layout);
    const auto placement = placeOnGrid(points);
    if (side == 0) {
      EXPECT_FALSE(placement);
      continue;
    }
    ASSERT_TRUE(placement);
    EXPECT_EQ(placement->gridSide, side);
    expectGoodPlacement(points, *placement);
  }
}

TEST(Placement, TheNineteenElectrodesOfTheTenTwentySystemFitFiveByFive) {
  const std::vector<std::string_view> labels = {"Fp1", "Fp2", "F7", "F3", "Fz", "F4", "F8", "T7", "C3", "Cz",
                                                "C4",  "T8",  "P7", "P3", "Pz", "P4", "P8", "O1", "O2"};
  std::vector<PlanePoint> points;
  for (const BuiltinElectrode& e : builtinLayouts()[0].electrodes) {
    for (const auto label : labels) {
      if (label == e.label) points.push_back(projectPosition({e.label, e.x, e.y, e.z}));
    }
  }
  ASSERT_EQ(points.size(), labels.size());
  const auto placement = placeOnGrid(points);
  ASSERT_TRUE(placement);
  EXPECT_EQ(placement->gridSide, 5);
  expectGoodPlacement(points, *placement);
}

// A 128-channel cap labelled in eight banks of 16 is the first half of each
// of the eight strips of the 256 layout: strips one electrode wide at their
// ends, which the map draws only where the grid falls so that the strip
// zigzags across the nodes.  The coarse offsets find no such grid; the fine
// ones do, and the map keeps every rule.
TEST(Placement, TheFirstHalfOfEachStripOfTheLargestCapIsPlaced) {
  std::vector<PlanePoint> points;
  for (const char bank : std::string_view("ABCDEFGH")) {
    for (int i = 1; i <= 16; ++i) {
      const std::string label = bank + std::to_string(i);
      for (const BuiltinElectrode& e : builtinLayouts()[6].electrodes) {  // biosemi256
        if (e.label == label) points.push_back(projectPosition({e.label, e.x, e.y, e.z}));
      }
    }
  }
  ASSERT_EQ(points.size(), 128u);
  const auto placement = placeOnGrid(points);
  ASSERT_TRUE(placement);
  EXPECT_EQ(placement->gridSide, 19);
  expectGoodPlacement(points, *placement);
}

TEST(Placement, AGridTooSmallOrTooCoarseIsRefused) {
  const auto points = projected(builtinLayouts()[6]);  // biosemi256
  EXPECT_FALSE(placeOnGrid(points, 15));  // fewer nodes than electrodes
  EXPECT_FALSE(placeOnGrid(points, 20));  // room, but they crowd
  const auto asked = placeOnGrid(points, 27);
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->gridSide, 27);
  expectGoodPlacement(points, *asked);
}

TEST(Placement, NamesOfOnePlaceShareItsNode) {
  const std::vector<PlanePoint> points = {{-1, 0}, {0, 0}, {1, 0}, {0, 1}, {0, -1}, {-1, 0}};
  const auto placement = placeOnGrid(points);
  ASSERT_TRUE(placement);
  EXPECT_EQ(placement->nodes[0], placement->nodes[5]);
}

Montage gridMontage(int side, const std::vector<int>& nodes, int reference = -1) {
  Montage montage;
  montage.channelCount = montage.electrodeCount = static_cast<std::int16_t>(nodes.size());
  montage.referenceCell = static_cast<std::int16_t>(reference);
  montage.gridColumns = montage.gridRows = static_cast<std::int16_t>(side);
  for (const int n : nodes) montage.assignment.push_back(static_cast<std::int16_t>(n));
  montageFindUsedChannels(montage);
  return montage;
}

TEST(MapShape, HolesPiecesAndLostElectrodesAreFound) {
  std::vector<int> full;
  for (int n = 0; n < 25; ++n) full.push_back(n);
  std::vector<int> ring;  // a 10 x 10 frame two electrodes wide: too wide a middle to fill
  for (int n = 0; n < 100; ++n) {
    if (n % 10 < 2 || n % 10 > 7 || n / 10 < 2 || n / 10 > 7) ring.push_back(n);
  }
  struct Case {
    const char* what;
    Montage montage;
    HeadOutline head;
    MapShape expected;
  };
  const Case cases[] = {
      {"every node", gridMontage(5, full), {}, MapShape::whole},
      // The 5 x 5 cross of the interpolation example: filled but for the corners.
      {"a cross", gridMontage(5, {2, 10, 14, 22}), {}, MapShape::whole},
      {"the reference counts", gridMontage(5, {2, 10, 14}, 22), {}, MapShape::whole},
      {"a frame", gridMontage(10, ring), {}, MapShape::hole},
      {"two blocks", gridMontage(6, {0, 1, 6, 7, 28, 29, 34, 35}), {}, MapShape::detached},
      {"a lone electrode", gridMontage(6, {0, 1, 6, 7, 35}), {}, MapShape::lostElectrode},
      {"a lone electrode outside the head", gridMontage(6, {0, 1, 6, 7, 35}), {0.5, 0.5, 2}, MapShape::whole},
      {"a grid too small", gridMontage(1, {0}), {}, MapShape::badGrid},
  };
  for (const Case& c : cases) EXPECT_EQ(checkMapShape(c.montage, c.head), c.expected) << c.what;
}

}  // namespace
