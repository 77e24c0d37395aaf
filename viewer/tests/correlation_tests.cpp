#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "matrix/matrix.h"
#include "testsupport/test_files.h"
#include "matrix/correlation.h"
#include "series/map_series.h"

namespace {

// Correlation, enhancement and colour written out step by step, a pair at a
// time, as the reference the faster code must match bit for bit.
double plainCorrelation(const float* a, const float* b, const Montage& m, bool polarity) {
  float sum = 0.0f;
  int n = 0;
  for (int c = 0; c < m.channelCount; ++c) {
    if (m.assignment[std::size_t(c)] < 0) continue;
    const float product = a[c] * b[c];
    sum = sum + product;
    n = n + 1;
  }
  double s = sum;
  if (!polarity) s = std::sqrt(s * s);
  return s / n;
}

float plainEnhance(float c, float e) {
  if (c > 0) return float(std::pow(double(c), double(e)));
  if (c < 0) return float(-std::pow(double(-c), double(e)));
  return c;
}

int plainColour(float c, bool polarity) {
  const double t = polarity ? (double(c) + 1.0) / 2.0 : double(c);
  int k = int(14.0 * t + 1.0);
  if (k == 15) k = 14;
  return 15 - k;
}

std::uint32_t bits(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

TEST(Correlation, FastRowsMatchTheStepByStepReferenceBitForBit) {
  std::mt19937 random(20240611);
  std::uniform_real_distribution<float> potential(-80.0f, 80.0f);
  // 70 frames: two whole blocks of pairs and a partial one.
  const int frames = 70, channels = 61;
  const Montage m = testMontage(channels, {0, 7, 33, 60});
  MapSeries s1, s2;
  ASSERT_TRUE(mapSeriesMake(s1, frames, channels));
  ASSERT_TRUE(mapSeriesMake(s2, frames, channels));
  for (int k = 0; k < frames * channels; ++k) {
    s1.values[k] = potential(random);
    s2.values[k] = potential(random);
  }
  // Frame 5 of file 1 equals frame 9 of file 2, and frame 6 is its negative.
  for (int c = 0; c < channels; ++c) {
    mapOf(s1, 5)[c] = mapOf(s2, 9)[c];
    mapOf(s1, 6)[c] = -mapOf(s2, 9)[c];
  }
  for (int f = 0; f < frames; ++f) {
    matrixNormaliseSeries(mapOf(s1, f), 1, m.channelCount, m.usedChannels, 1);
    matrixNormaliseSeries(mapOf(s2, f), 1, m.channelCount, m.usedChannels, 1);
  }
  // As the viewer's drawing runs the kernel: the maps normalised map by map,
  // the montage's used channels, several threads.
  MatrixPanel panel;
  ASSERT_TRUE(matrixPanelMake(panel, s1.values, frames, channels, m.usedChannels, 3));
  for (bool polarity : {true, false}) {
    for (float exponent : {1.0f, 1.5f, 0.3f}) {
      int mismatches = 0;
      std::vector<float> values(frames * frames);
      std::vector<std::int16_t> rowColours(frames * frames);
      ASSERT_TRUE(matrixRowsColours(panel, s2.values, channels, m.usedChannels, 0, frames,
                                    matrixColourEdgesMake(exponent, polarity), values.data(), rowColours.data(), 3));
      for (int i = 0; i < frames; ++i) {
        const float* correlations = values.data() + i * frames;
        const std::int16_t* colours = rowColours.data() + i * frames;
        for (int j = 0; j < frames; ++j) {
          const float expected = float(plainCorrelation(mapOf(s1, j), mapOf(s2, i), m, polarity));
          const float pairwise = float(mapCorrelation(mapOf(s1, j), mapOf(s2, i), m.usedChannels, polarity));
          const int colour = plainColour(plainEnhance(expected, exponent), polarity);
          mismatches += bits(correlations[j]) != bits(expected) || bits(pairwise) != bits(expected) ||
                        colours[j] != colour;
        }
      }
      EXPECT_EQ(mismatches, 0) << "polarity " << polarity << ", exponent " << exponent;
    }
  }
}

TEST(Correlation, IdenticalAndOppositeMaps) {
  const Montage m = testMontage(4, {3});
  float a[4] = {1.0f, -2.0f, 3.0f, 1000.0f};
  matrixNormaliseSeries(a, 1, m.channelCount, m.usedChannels, 1);
  float opposite[4], otherExcluded[4];
  for (int c = 0; c < 4; ++c) opposite[c] = -a[c];
  std::memcpy(otherExcluded, a, sizeof a);
  otherExcluded[3] = -55.0f;
  const bool on = true, off = false;
  EXPECT_NEAR(mapCorrelation(a, a, m.usedChannels, on), 1.0, 1e-6);
  EXPECT_NEAR(mapCorrelation(a, opposite, m.usedChannels, on), -1.0, 1e-6);
  EXPECT_EQ(mapCorrelation(a, otherExcluded, m.usedChannels, on), mapCorrelation(a, a, m.usedChannels, on));
  EXPECT_EQ(correlationColour(float(mapCorrelation(a, a, m.usedChannels, on)), on), 1);
  EXPECT_EQ(correlationColour(float(mapCorrelation(a, opposite, m.usedChannels, on)), on), 14);
  EXPECT_NEAR(mapCorrelation(a, opposite, m.usedChannels, off), 1.0, 1e-6);
  EXPECT_EQ(correlationColour(float(mapCorrelation(a, opposite, m.usedChannels, off)), off), 1);
}

TEST(Correlation, NoUsedChannelGivesZeroNotNaN) {
  const Montage m = testMontage(2, {0, 1});
  const float a[2] = {1.0f, 2.0f};
  EXPECT_EQ(mapCorrelation(a, a, m.usedChannels, true), 0.0);
  EXPECT_EQ(mapCorrelation(a, a, m.usedChannels, false), 0.0);
}

TEST(Correlation, EnhancementKeepsTheSign) {
  struct Case {
    float c, exponent, expected;
  } cases[] = {{0.5f, 2.0f, 0.25f}, {-0.5f, 2.0f, -0.25f}, {0.0f, 2.0f, 0.0f},
               {0.64f, 0.5f, 0.8f}, {-1.0f, 3.0f, -1.0f},  {0.3f, 1.0f, 0.3f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(enhanceCorrelation(c.c, c.exponent), c.expected) << c.c << "^" << c.exponent;
}

TEST(Correlation, ColourOfEnhancedValues) {
  const float nan = std::nanf("");
  const float below = std::nextafter(-1.0f, -2.0f), above = std::nextafter(1.0f, 2.0f);
  struct Case {
    int polarity;
    float enhanced;
    int colour;
  } cases[] = {
      {1, -1.0f, 14}, {0, 1.0f, 1},  {0, 0.5f, 7},   {1, 0.25f, 6},  {1, -0.25f, 9}, {1, 0.0f, 7},
      {0, 0.0f, 14},  {1, 1.0f, 1},  {1, above, 1},  {0, above, 1},  {1, 0.999f, 1}, {1, 0.86f, 1}, {1, 0.85f, 2},
      // Below the range and NaN still take a matrix colour, never 0 or 15.
      {1, below, 14}, {0, -0.01f, 14}, {1, nan, 14}, {0, nan, 14}, {1, -1e30f, 14}, {1, 1e30f, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(correlationColour(c.enhanced, c.polarity != 0), c.colour)
        << "polarity " << c.polarity << ", value " << c.enhanced;
}

TEST(Palettes, BuiltAsTheFormNamesThem) {
  auto rgb = [](int r, int g, int b) { return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16; };
  const std::uint32_t black = rgb(0, 0, 0), white = rgb(63, 63, 63);
  // Light blue for low correlations, light red for high, dark in the middle.
  EXPECT_EQ(PaletteTable[0][14], rgb(47, 47, 63));
  EXPECT_EQ(PaletteTable[0][8], rgb(0, 0, 39));
  EXPECT_EQ(PaletteTable[0][7], rgb(38, 0, 0));
  EXPECT_EQ(PaletteTable[0][1], rgb(63, 47, 47));
  for (int i = 1; i <= 14; ++i) {
    SCOPED_TRACE(i);
    // Dark: the reds and the blues each run the other way, dark at the ends.
    EXPECT_EQ(PaletteTable[1][i], PaletteTable[0][i <= 7 ? 8 - i : 22 - i]);
    EXPECT_EQ(PaletteTable[2][i], PaletteTable[0][i]);       // (W): same values...
    EXPECT_EQ(PaletteTable[3][i], PaletteTable[1][i]);
    EXPECT_EQ(PaletteTable[4][i], rgb(4 * i, 4 * i, 4 * i));
    EXPECT_EQ(PaletteTable[5][i], i <= 7 ? white : black);
  }
  // ...on white with black text.
  for (int p : {0, 1, 4}) EXPECT_EQ(PaletteTable[p][0], black) << p;
  for (int p : {2, 3}) {
    EXPECT_EQ(PaletteTable[p][0], white) << p;
    EXPECT_EQ(PaletteTable[p][15], black) << p;
  }
  for (int p : {0, 1, 4, 5}) EXPECT_EQ(PaletteTable[p][15], white) << p;
  EXPECT_EQ(PaletteTable[5][0], rgb(15, 15, 15));
  for (int p = 0; p < 6; ++p)
    for (int i = 0; i < 16; ++i) EXPECT_EQ(PaletteTable[p][i] & 0xFFC0C0C0u, 0u) << p << " " << i;
}

}  // namespace
