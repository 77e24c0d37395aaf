// The rows of a matrix with and without the kernel's copies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "matrix/matrix.h"

namespace {

// Builds the same maps on every call, with no random source. The floats lie frame by frame, so
// channel c of frame f is at f * channels + c: with 7 channels, channel 3 of frame 2 is at 17. The
// tests rely on this layout when they pass a first row and a row count.
std::vector<float> smoothMaps(int frames, int channels, float phase) {
  std::vector<float> maps(std::size_t(frames) * std::size_t(channels));
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c)
      maps[std::size_t(f * channels + c)] = std::sin(0.07f * float(f) + phase * float(c)) + 0.01f * float(c);
  return maps;
}

// Two objects are made from the same normalised maps and one then loses its panel, so the same
// calls have to reach the same bits with and without it. Both polarities are tried because they
// end in different values and colours.
TEST(MatrixPairs, WithoutThePanelTheRowsAndColoursAreTheKernelsToTheBit) {
  const int channels = 7, frames1 = 37, frames2 = 23;
  const std::vector<int> used{0, 1, 3, 4, 6};
  std::vector<float> maps1 = smoothMaps(frames1, channels, 0.5f), maps2 = smoothMaps(frames2, channels, 0.9f);
  ASSERT_TRUE(matrixNormaliseSeries(maps1.data(), frames1, channels, used, 1));
  ASSERT_TRUE(matrixNormaliseSeries(maps2.data(), frames2, channels, used, 1));
  std::string cause;
  MatrixPairs kernel, pairByPair;
  ASSERT_EQ(matrixPairsMake(kernel, maps1.data(), frames1, channels, used, 0, cause), MatrixPairsResult::ok);
  ASSERT_EQ(matrixPairsMake(pairByPair, maps1.data(), frames1, channels, used, 0, cause), MatrixPairsResult::ok);
  // Without this check both objects could lack a panel and the comparison would prove nothing.
  ASSERT_TRUE(kernel.panel.values);
  pairByPair.panel = MatrixPanel{};  // as when its memory cannot be had
  // One cell for each pair of 37 frames and 9 rows, 333 in all; the rows are frames 11 to 19 of
  // the 23 in maps2.
  const std::size_t n = std::size_t(frames1) * 9;
  for (bool polarityOn : {true, false}) {
    std::vector<float> a(n), b(n), ca(n), cb(n);
    std::vector<std::int16_t> coloursA(n), coloursB(n);
    ASSERT_EQ(matrixPairsRows(kernel, maps2.data(), 11, 9, polarityOn, a.data(), 0, cause), MatrixPairsResult::ok);
    ASSERT_EQ(matrixPairsRows(pairByPair, maps2.data(), 11, 9, polarityOn, b.data(), 0, cause),
              MatrixPairsResult::ok);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), n * sizeof(float)), 0) << polarityOn;
    const MatrixColourEdges edges = matrixColourEdgesMake(0.7f, polarityOn);
    ASSERT_EQ(matrixPairsColours(kernel, maps2.data(), 11, 9, edges, ca.data(), coloursA.data(), 0, cause),
              MatrixPairsResult::ok);
    ASSERT_EQ(matrixPairsColours(pairByPair, maps2.data(), 11, 9, edges, cb.data(), coloursB.data(), 0, cause),
              MatrixPairsResult::ok);
    // The values written beside the colours are held against a, which came from the call without
    // colours, so the two entry points are tied together as well as the two objects.
    EXPECT_EQ(std::memcmp(ca.data(), a.data(), n * sizeof(float)), 0) << polarityOn;
    EXPECT_EQ(std::memcmp(cb.data(), a.data(), n * sizeof(float)), 0) << polarityOn;
    EXPECT_EQ(coloursA, coloursB) << polarityOn;
  }
}

TEST(MatrixPairs, ArgumentsThatDoNotFitSaySo) {
  const std::vector<float> maps = smoothMaps(4, 5, 0.3f);
  MatrixPairs pairs;
  std::string cause;
  // The list {3, 1} has both channels in range and fails only by its descending order.
  EXPECT_EQ(matrixPairsMake(pairs, maps.data(), 4, 5, std::vector<int>{3, 1}, 1, cause), MatrixPairsResult::mismatched);
  EXPECT_FALSE(cause.empty());
  EXPECT_EQ(matrixPairsMake(pairs, maps.data(), 0, 5, std::vector<int>{1}, 1, cause), MatrixPairsResult::mismatched);
  const std::vector<int> used{1, 3};
  // The object must be made properly here, so that the two refusals below can come only from their
  // own arguments: a negative first row, then a null output.
  ASSERT_EQ(matrixPairsMake(pairs, maps.data(), 4, 5, used, 1, cause), MatrixPairsResult::ok);
  std::vector<float> values(16);
  EXPECT_EQ(matrixPairsRows(pairs, maps.data(), -1, 2, true, values.data(), 1, cause), MatrixPairsResult::mismatched);
  EXPECT_EQ(matrixPairsRows(pairs, maps.data(), 0, 2, true, nullptr, 1, cause), MatrixPairsResult::mismatched);
}

}  // namespace
