// The spherical splines against the interpolation matrix of MNE-Python,
// evaluated at the same points of the map's plane (data/spline_fixture.txt,
// made by data/make_spline_fixture.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "output/spline_interpolation.h"

namespace {

struct Row {
  double x, y, v1, v2;
};

std::vector<Row> readBlock(std::istream& in) {
  std::string comment;
  std::getline(in >> std::ws, comment);
  std::size_t count = 0;
  in >> count;
  std::vector<Row> rows(count);
  for (Row& r : rows) in >> r.x >> r.y >> r.v1 >> r.v2;
  return rows;
}

TEST(SplineInterpolation, MatchesMneInterpolationMatrixAtTheSamePoints) {
  std::ifstream in(std::filesystem::path(VESKAN_SOURCE_DIR) / "output/tests/data/spline_fixture.txt");
  ASSERT_TRUE(in);
  const std::vector<Row> electrodes = readBlock(in), points = readBlock(in);
  ASSERT_TRUE(in);
  ASSERT_GT(electrodes.size(), 10u);
  ASSERT_GT(points.size(), 20u);
  std::vector<SpherePoint> sphere;
  std::vector<double> map1, map2;
  for (const Row& e : electrodes) {
    sphere.push_back(sphereOfPlane({e.x, e.y}));
    map1.push_back(e.v1);
    map2.push_back(e.v2);
  }
  const std::span<const double> maps[] = {map1, map2};
  SplineMaps fitted;
  ASSERT_EQ(splineFit(sphere, maps, fitted), SplineFit::ok);
  double range[2] = {0, 0};
  for (const Row& p : points) {
    range[0] = std::max(range[0], std::fabs(p.v1));
    range[1] = std::max(range[1], std::fabs(p.v2));
  }
  for (const Row& p : points) {
    double values[2];
    splineValues(fitted, sphereOfPlane({p.x, p.y}), values);
    EXPECT_NEAR(values[0], p.v1, 1e-6 * range[0]) << p.x << ", " << p.y;
    EXPECT_NEAR(values[1], p.v2, 1e-6 * range[1]) << p.x << ", " << p.y;
  }
}

TEST(SplineInterpolation, InverseProjectionAndRefusals) {
  // A quarter circle from the vertex is the ear; pi is the point under the chin.
  const SpherePoint ear = sphereOfPlane({M_PI / 2, 0});
  EXPECT_NEAR(ear.x, 1, 1e-15);
  EXPECT_NEAR(ear.z, 0, 1e-15);
  const SpherePoint vertex = sphereOfPlane({0, 0});
  EXPECT_EQ(vertex.z, 1);
  const SpherePoint below = sphereOfPlane({0, -M_PI});
  EXPECT_NEAR(below.z, -1, 1e-15);
  // The kernel is the series itself: at cos = 1, sum (2n + 1) / (4 pi n^4 (n + 1)^4).
  double sum = 0;
  for (int n = 1; n <= 50; ++n) sum += (2.0 * n + 1) / (std::pow(n * (n + 1.0), 4) * 4 * M_PI);
  EXPECT_NEAR(splineKernel(1), sum, 1e-15);

  SplineMaps fitted;
  const std::vector<double> values(splineMaxElectrodes + 1, 1.0);
  const std::vector<SpherePoint> many(splineMaxElectrodes + 1, vertex);
  const std::span<const double> maps[] = {values};
  EXPECT_EQ(splineFit({}, maps, fitted), SplineFit::none);
  EXPECT_EQ(splineFit(many, maps, fitted), SplineFit::tooMany);
  // Two names for one place still solve: the regularisation keeps the system regular.
  const std::vector<SpherePoint> twice = {vertex, vertex, ear};
  const std::vector<double> three = {1.0, 3.0, 0.0};
  const std::span<const double> one[] = {three};
  ASSERT_EQ(splineFit(twice, one, fitted), SplineFit::ok);
  double at[1];
  splineValues(fitted, vertex, at);
  EXPECT_NEAR(at[0], 2, 1e-3);
}

}  // namespace
