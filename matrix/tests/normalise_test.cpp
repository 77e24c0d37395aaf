// The scaling of single maps, with and without their average reference,
// against the plain definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "matrix/matrix.h"

namespace {

// The channels of a map and those that count, all but the excluded ones.
struct Used {
  int channels = 0;
  std::vector<int> usedChannels;
};

Used usedOf(int channels, std::initializer_list<int> excluded = {}) {
  Used m{channels, {}};
  for (int c = 0; c < channels; ++c)
    if (std::find(excluded.begin(), excluded.end(), c) == excluded.end()) m.usedChannels.push_back(c);
  return m;
}

void normaliseMap(float* map, const Used& m, bool averageReference = false) {
  ASSERT_TRUE(matrixNormaliseSeries(map, 1, m.channels, m.usedChannels, 1, averageReference));
}

TEST(Normalise, ScalesUsedChannelsToUnitMeanSquare) {
  // 3 and 4 used, 100 excluded: sum 25, n = 2, rms = sqrt(12.5).
  const Used m = usedOf(3, {2});
  float map[3] = {3.0f, 4.0f, 100.0f};
  normaliseMap(map, m);
  const float rms = float(std::sqrt(12.5));
  EXPECT_EQ(map[0], float(3.0 / double(rms)));
  EXPECT_EQ(map[1], float(4.0 / double(rms)));
  EXPECT_NEAR(map[0], 0.8485f, 1e-4f);
  EXPECT_NEAR(map[1], 1.1314f, 1e-4f);
  EXPECT_EQ(map[2], 100.0f);
}

TEST(Normalise, ZeroMapsAndMontagesWithoutUsedChannelsStayAsTheyAre) {
  float zeros[3] = {0.0f, 0.0f, 5.0f};
  normaliseMap(zeros, usedOf(3, {2}));
  EXPECT_EQ(zeros[0], 0.0f);
  EXPECT_EQ(zeros[1], 0.0f);
  EXPECT_EQ(zeros[2], 5.0f);
  float unused[2] = {3.0f, 4.0f};
  normaliseMap(unused, usedOf(2, {0, 1}));
  EXPECT_EQ(unused[0], 3.0f);
  EXPECT_EQ(unused[1], 4.0f);
}

TEST(Normalise, MapsWhoseFloatSumOverflowsOrUnderflowsAreScaledAllTheSame) {
  // Each map is 3 and 4 times a scale (and an excluded 100): scaled to unit
  // mean square it is 0.8485 and 1.1314 whatever the scale, also where the
  // float sum of squares overflows (1e20, the largest floats) or underflows (1e-25).
  const Used m = usedOf(3, {2});
  for (const float scale : {1e20f, 1e-25f, 3.4e38f / 4.0f, 1e-44f}) {
    float map[3] = {3.0f * scale, 4.0f * scale, 100.0f};
    normaliseMap(map, m);
    EXPECT_NEAR(map[0], 0.8485f, scale < 1e-40f ? 0.1f : 1e-4f) << scale;
    EXPECT_NEAR(map[1], 1.1314f, scale < 1e-40f ? 0.1f : 1e-4f) << scale;
    EXPECT_EQ(map[2], 100.0f);
  }
}

// The two steps as plain definitions: the mean of the used values from a
// float sum in channel order, divided in double and rounded, subtracted in
// float; then the scaling to a root mean square of 1.
void plainAverageReference(float* map, const Used& m) {
  float sum = 0.0f;
  for (const int c : m.usedChannels) sum = sum + map[c];
  const float mean = float(double(sum) / double(m.usedChannels.size()));
  for (const int c : m.usedChannels) map[c] = map[c] - mean;
}

void plainScale(float* map, const Used& m) {
  float sum = 0.0f;
  for (const int c : m.usedChannels) sum = sum + map[c] * map[c];
  if (sum == 0.0f) return;
  const float rms = float(std::sqrt(double(sum) / double(m.usedChannels.size())));
  for (const int c : m.usedChannels) map[c] = float(double(map[c]) / double(rms));
}

TEST(AverageReference, EachMapLessTheMeanOfItsUsedChannelsToTheBitAndOffChangesNothing) {
  const Used m = usedOf(4, {2});
  // Offsets where the float sum rounds, a map of one value, a negative one.
  const std::vector<std::vector<float>> maps = {
      {10.0f, 12.0f, 999.0f, 14.0f}, {16777216.0f, 1.0f, -5.0f, 3.0f}, {0.1f, 0.2f, 0.0f, 0.7f},
      {5.0f, 5.0f, 7.0f, 5.0f},      {-3.5e3f, 2.25f, 1.0f, 7e-3f}};
  for (const std::vector<float>& values : maps) {
    std::vector<float> on = values, off = values, expectedOn = values, expectedOff = values;
    normaliseMap(on.data(), m, true);
    normaliseMap(off.data(), m);
    plainAverageReference(expectedOn.data(), m);
    plainScale(expectedOn.data(), m);
    plainScale(expectedOff.data(), m);
    EXPECT_EQ(std::memcmp(on.data(), expectedOn.data(), sizeof(float) * 4), 0) << values[0];
    EXPECT_EQ(std::memcmp(off.data(), expectedOff.data(), sizeof(float) * 4), 0) << values[0];
    EXPECT_EQ(on[2], values[2]) << "the excluded channel stays as read";
  }
  // 10, 12, 14 less 12, scaled: -sqrt(1.5), 0, sqrt(1.5).
  std::vector<float> first = maps[0];
  normaliseMap(first.data(), m, true);
  EXPECT_NEAR(first[0], -1.2247f, 1e-4f);
  EXPECT_EQ(first[1], 0.0f);
  EXPECT_NEAR(first[3], 1.2247f, 1e-4f);
}

TEST(AverageReference, MapsAtTheEndsOfTheFloatRangeStayFiniteAndOthersAlone) {
  const Used m = usedOf(3);
  // The sum and the differences overflow in float: the map is centred at a
  // smaller scale and comes out as -1, 1, 0 scaled to unit mean square.
  float huge[3] = {3.4e38f, -3.4e38f, 0.0f};
  normaliseMap(huge, m, true);
  EXPECT_NEAR(huge[0], 1.2247f, 1e-4f);
  EXPECT_NEAR(huge[1], -1.2247f, 1e-4f);
  EXPECT_EQ(huge[2], 0.0f);
  // Powers of two keep the scaled sum exact: a flat map stays flat.
  const float big = std::ldexp(1.0f, 127);
  float sameHuge[3] = {big, big, big};
  normaliseMap(sameHuge, m, true);
  for (const float v : sameHuge) EXPECT_EQ(v, 0.0f);
  // Without a used channel, or with a value that is not finite, the mean is not taken.
  float unused[2] = {3.0f, 4.0f};
  normaliseMap(unused, usedOf(2, {0, 1}), true);
  EXPECT_EQ(unused[0], 3.0f);
  EXPECT_EQ(unused[1], 4.0f);
  float withInfinity[3] = {1.0f, INFINITY, 2.0f}, plain[3] = {1.0f, INFINITY, 2.0f};
  normaliseMap(withInfinity, m, true);
  normaliseMap(plain, m);
  EXPECT_EQ(std::memcmp(withInfinity, plain, sizeof plain), 0);
}

}  // namespace
