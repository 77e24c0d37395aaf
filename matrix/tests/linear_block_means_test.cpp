#include "matrix/linear_block_means.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "matrix/correlation.h"
#include "matrix/matrix.h"

namespace {

constexpr int channels = 7;
const std::vector<int> used{0, 1, 3, 4, 6};  // channels 2 and 5 take no part

// frames random maps with an offset that the average reference takes away,
// scaled as the loading scales them.
std::vector<float> series(int frames, unsigned seed, bool averageReference) {
  std::mt19937 random(seed);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  std::vector<float> maps;
  float drift[channels] = {};
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) {
      drift[c] += 0.2f * noise(random);
      maps.push_back(3.0f + drift[c] + noise(random));
    }
  EXPECT_TRUE(matrixNormaliseSeries(maps.data(), frames, channels, used, 1, averageReference));
  return maps;
}

// The definition written out for one block: the maps' sums frame by frame,
// their product channel by channel, over the used count and the pairs.
float plainLinearMean(const std::vector<float>& maps1, const std::vector<float>& maps2, int column, int across,
                      int row, int down) {
  std::vector<double> s1(used.size(), 0.0), s2(used.size(), 0.0);
  for (int f = column; f < column + across; ++f)
    for (std::size_t u = 0; u < used.size(); ++u) s1[u] += double(maps1[std::size_t(f * channels + used[u])]);
  for (int f = row; f < row + down; ++f)
    for (std::size_t u = 0; u < used.size(); ++u) s2[u] += double(maps2[std::size_t(f * channels + used[u])]);
  double dot = 0.0;
  for (std::size_t u = 0; u < used.size(); ++u) dot += s1[u] * s2[u];
  return float(dot / (double(used.size()) * (double(across) * double(down))));
}

// The exact mean: each pair's correlation rounded to float, summed in double.
double exactMean(const std::vector<float>& maps1, const std::vector<float>& maps2, int column, int across, int row,
                 int down) {
  double sum = 0.0;
  for (int r = row; r < row + down; ++r)
    for (int c = column; c < column + across; ++c)
      sum += double(float(mapCorrelation(&maps1[std::size_t(c * channels)], &maps2[std::size_t(r * channels)], used,
                                         true)));
  return sum / (double(across) * double(down));
}

TEST(LinearBlockMeans, AreTheSumsOfTheMapsMultipliedAndCloseToTheExactMeans) {
  const struct {
    MatrixBlockGrid grid;
    int threads;
  } cases[] = {
      {{0, 90, 0, 90, 2}, 0},     // 45 blocks each way
      {{0, 90, 0, 90, 7}, 1},     // the last blocks 6 frames wide and high
      {{13, 61, 29, 47, 5}, 3},   // off the origin, the last blocks smaller both ways
      {{0, 90, 40, 50, 128}, 0},  // one block, larger than the grid
      {{5, 9, 80, 10, 1}, 2},     // one pair a block
  };
  for (const bool averageReference : {false, true}) {
    const std::vector<float> maps1 = series(90, 1, averageReference), maps2 = series(90, 2, averageReference);
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << "block " << c.grid.block << ", average reference " << averageReference);
      const int width = matrixGridWidth(c.grid), height = matrixGridHeight(c.grid);
      std::vector<float> means(std::size_t(width) * std::size_t(height), -9.0f);
      // In two calls, as a view may be drawn in bands.
      const int half = height / 2;
      ASSERT_TRUE(matrixLinearBlockMeans(maps1.data(), maps2.data(), channels, used, c.grid, 0, half, means.data(),
                                         c.threads));
      ASSERT_TRUE(matrixLinearBlockMeans(maps1.data(), maps2.data(), channels, used, c.grid, half, height - half,
                                         means.data() + std::size_t(half) * std::size_t(width), c.threads));
      double largest = 0.0;
      for (int k = 0; k < height; ++k)
        for (int i = 0; i < width; ++i) {
          const int column = c.grid.firstColumn + i * c.grid.block, row = c.grid.firstRow + k * c.grid.block;
          const int across = std::min(c.grid.block, c.grid.firstColumn + c.grid.columns - column);
          const int down = std::min(c.grid.block, c.grid.firstRow + c.grid.rows - row);
          const float mean = means[std::size_t(k) * std::size_t(width) + std::size_t(i)];
          ASSERT_EQ(mean, plainLinearMean(maps1, maps2, column, across, row, down)) << "block " << i << ", " << k;
          largest = std::max(largest, std::fabs(double(mean) - exactMean(maps1, maps2, column, across, row, down)));
        }
      // The same mean but for rounding: each exact term rounds its own
      // correlation to a float.
      EXPECT_LT(largest, 1e-6);
    }
  }
}

TEST(LinearBlockMeans, WithoutAUsedChannelAreZeroAndRefuseWhatDoesNotFit) {
  const std::vector<float> maps = series(20, 3, false);
  const MatrixBlockGrid grid{0, 20, 0, 20, 3};
  std::vector<float> means(49, -9.0f);
  ASSERT_TRUE(matrixLinearBlockMeans(maps.data(), maps.data(), channels, {}, grid, 0, 7, means.data(), 0));
  EXPECT_EQ(means, std::vector<float>(49, 0.0f));
  const std::vector<int> unordered{3, 1}, outside{1, 7};
  EXPECT_FALSE(matrixLinearBlockMeans(maps.data(), maps.data(), channels, unordered, grid, 0, 7, means.data(), 0));
  EXPECT_FALSE(matrixLinearBlockMeans(maps.data(), maps.data(), channels, outside, grid, 0, 7, means.data(), 0));
  EXPECT_FALSE(matrixLinearBlockMeans(maps.data(), maps.data(), channels, used, grid, 5, 3, means.data(), 0));
  EXPECT_FALSE(matrixLinearBlockMeans(maps.data(), maps.data(), channels, used, MatrixBlockGrid{0, 20, 0, 20, 0}, 0,
                                      1, means.data(), 0));
  EXPECT_FALSE(matrixLinearBlockMeans(nullptr, maps.data(), channels, used, grid, 0, 7, means.data(), 0));
}

}  // namespace
