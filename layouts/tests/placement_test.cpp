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
  return montage;
}

// Every property the placement promises, checked from the outside.
void expectGoodPlacement(const std::vector<PlanePoint>& points, const GridPlacement& placement) {
  const int side = placement.gridSide;
  ASSERT_EQ(placement.nodes.size(), points.size());
  std::set<int> used, columns, rows;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const int node = placement.nodes[i];
    ASSERT_GE(node, 0);
    ASSERT_LT(node, side * side);
    EXPECT_TRUE(used.insert(node).second) << "two electrodes on node " << node;
    EXPECT_LT(movedBy(placement, points[i], node), 1.0) << "electrode " << i;
    columns.insert(node % side);
    rows.insert(node / side);
  }
  EXPECT_EQ(*columns.rbegin() - *columns.begin() + 1, static_cast<int>(columns.size())) << "an empty column";
  EXPECT_EQ(*rows.rbegin() - *rows.begin() + 1, static_cast<int>(rows.size())) << "an empty row";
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
  EXPECT_EQ(checkMapShape(montageOf(placement)), MapShape::whole);
}

TEST(Placement, EveryBuiltinLayoutFitsAGridWithoutHoles) {
  for (const BuiltinLayout& layout : builtinLayouts()) {
    SCOPED_TRACE(std::string(layout.name));
    const auto points = projected(layout);
    const auto placement = placeOnGrid(points);
    ASSERT_TRUE(placement);
    std::printf("%s: %d electrodes on %d x %d\n", std::string(layout.name).c_str(), int(points.size()),
                placement->gridSide, placement->gridSide);
    expectGoodPlacement(points, *placement);
  }
}

}  // namespace
