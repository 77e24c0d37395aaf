// The fast matrix against the plain definitions written out here pair by
// pair: every value and every colour must agree to the bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <tuple>
#include <vector>

#include "matrix/matrix.h"

namespace {

// Channel c takes part when used[c].
using UsedMask = std::vector<bool>;

// Scales the used values of one map in place to a root mean square of 1 and leaves the excluded
// ones as they are. The sum is kept in float and in channel order, because the tests compare bits
// and another order would round differently. With nine used channels holding 3, 4 and zeros, the
// sum is 25, the root mean square 5/3, and the values become 1.8 and 2.4.
void plainNormalise(float* map, const UsedMask& used) {
  const int channels = int(used.size());
  float sum = 0.0f;
  int n = 0;
  for (int c = 0; c < channels; ++c) {
    if (!used[c]) continue;
    sum = sum + map[c] * map[c];
    ++n;
  }
  // The float sum says nothing when the squares vanish or overflow: 1e-30 squared is 1e-60, which
  // rounds to 0 in float, and 3e30 squared is 9e60, which becomes infinity. Both fit in double, so
  // the sum is taken again there. Real infinities and NaNs come this way too and spread through
  // the division.
  if (sum == 0.0f || !std::isfinite(sum)) {
    double wideSum = 0.0;
    for (int c = 0; c < channels; ++c)
      if (used[c]) wideSum += double(map[c]) * double(map[c]);
    // A map of zeros, or one with no used channel, stays as it is; dividing would turn it into
    // NaNs.
    if (wideSum == 0.0) return;
    const double wideRms = std::sqrt(wideSum / double(n));
    for (int c = 0; c < channels; ++c)
      if (used[c]) map[c] = float(double(map[c]) / wideRms);
    return;
  }
  // The root is rounded to float before it divides, while each quotient is formed in double and
  // rounded once. Moving either rounding changes last bits, and the comparisons would fail.
  const float rms = float(std::sqrt(double(sum) / double(n)));
  for (int c = 0; c < channels; ++c)
    if (used[c]) map[c] = float(double(map[c]) / double(rms));
}

// The mean product over the used channels; for maps scaled by plainNormalise this is their
// correlation, within rounding of -1 to 1. The sum is a float in channel order, and only the
// division is done in double, so callers round the result to float once. With polarity off the
// sign is dropped before dividing.
double plainCorrelation(const float* a, const float* b, const UsedMask& used, bool polarityOn) {
  float sum = 0.0f;
  int n = 0;
  for (std::size_t c = 0; c < used.size(); ++c) {
    if (!used[c]) continue;
    sum = sum + a[c] * b[c];
    ++n;
  }
  // Without a used channel the answer is 0 rather than the NaN of 0 / 0.
  if (n == 0) return 0.0;
  const double s = polarityOn ? double(sum) : std::fabs(double(sum));
  return s / double(n);
}

// Raises the size to the power and keeps the sign, so -0.25 with exponent 0.5 gives -0.5. Zeros of
// either sign and NaN fail both comparisons and come back unchanged, whatever the exponent.
float plainEnhance(float c, float e) {
  if (c > 0.0f) return float(std::pow(double(c), double(e)));
  if (c < 0.0f) return float(-std::pow(-double(c), double(e)));
  return c;
}

// Turns a value into a colour from 14 for the lowest to 1 for the highest. With polarity on, -1 to
// 1 is first moved to 0 to 1: a value of 0 gives t = 0.5, k = 8 and colour 7. With polarity off
// the value is used as it stands, so 0 gives k = 1 and colour 14.
std::int16_t plainColour(float enhanced, bool polarityOn) {
  const double t = polarityOn ? (double(enhanced) + 1.0) / 2.0 : double(enhanced);
  const double k = 14.0 * t + 1.0;
  // Written as a negation so that NaN, for which every comparison is false, lands on 14 too.
  // Together with the next test it keeps the cast to int within 1 to 14.
  if (!(k >= 1.0)) return 14;
  if (k >= 15.0) return 1;
  return std::int16_t(15 - int(k));
}

// Turns the mask into the ascending list of channel numbers that the matrix calls take: {true,
// false, true} becomes {0, 2}.
std::vector<int> usedList(const UsedMask& used) {
  std::vector<int> list;
  for (std::size_t c = 0; c < used.size(); ++c)
    if (used[c]) list.push_back(int(c));
  return list;
}

// Comparing bits tells 0 from -0 and lets a NaN equal an identical NaN, neither of which == does.
// The copy through memcpy is the well-defined way to read them.
std::uint32_t bitsOf(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// The inverse of bitsOf; it lets the tests walk through floats by counting bit patterns.
float floatOf(std::uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// Maps of a shared field plus noise, as two recordings of one session give.
std::vector<float> randomMaps(int frames, int channels, unsigned seed) {
  // Each caller passes a fixed seed, so a failure can be repeated. The noise is drawn channel by
  // channel within a frame, and a change in loop order would give other maps.
  std::mt19937 random(seed);
  std::normal_distribution<float> noise(0.0f, 5.0f);
  std::vector<float> maps(std::size_t(frames) * std::size_t(channels));
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c)
      maps[std::size_t(f * channels + c)] = 30.0f * std::sin(0.05f * float(f) + 0.4f * float(c)) + noise(random);
  return maps;
}

// The panel made while normalising holds what the panel of the normalised
// maps holds, and leaves the maps normalised too.
void expectPanelNormalised(const std::vector<float>& raw, const std::vector<float>& expected, int channels,
                           const UsedMask& used, bool averageReference) {
  const int frames = int(raw.size()) / channels;
  for (int threads : {1, 0}) {
    std::vector<float> maps = raw;
    MatrixPanel made, plain;
    ASSERT_TRUE(matrixPanelMakeNormalised(made, maps.data(), frames, channels, usedList(used), threads,
                                          averageReference));
    ASSERT_TRUE(matrixPanelMake(plain, expected.data(), frames, channels, usedList(used), 1));
    EXPECT_EQ(std::memcmp(maps.data(), expected.data(), sizeof(float) * maps.size()), 0) << threads;
    const std::size_t panelFloats =
        std::size_t((frames + matrixBlockFrames - 1) / matrixBlockFrames) * matrixBlockFrames * usedList(used).size();
    EXPECT_EQ(std::memcmp(made.values.get(), plain.values.get(), sizeof(float) * panelFloats), 0) << threads;
    if (averageReference) continue;
    // Made from the maps as they were, which stay so.
    MatrixPanel from;
    ASSERT_TRUE(matrixPanelMakeNormalisedFrom(from, raw.data(), frames, channels, usedList(used), threads));
    EXPECT_EQ(std::memcmp(from.values.get(), plain.values.get(), sizeof(float) * panelFloats), 0) << threads;
  }
}

// Ordinary maps are mixed with maps that leave the common path: zeros, squares that underflow or
// overflow, NaN, infinity and denormals. They sit among the first frames and at frame 100, so a
// fast path working on several maps at once must still treat each one by its own sum.
TEST(MatrixNormalise, SeriesMatchesTheMapByMapScalingToTheBit) {
  const int channels = 11;
  UsedMask used(channels, true);
  used[2] = used[7] = false;
  std::vector<float> maps = randomMaps(300, channels, 7);
  // Overwrites one whole frame; the list has to hold one value for each of the 11 channels,
  // excluded ones included.
  const auto set = [&](int frame, std::vector<float> values) {
    std::copy(values.begin(), values.end(), maps.begin() + frame * channels);
  };
  set(0, std::vector<float>(channels, 0.0f));                           // stays zero
  set(1, {3, 4, 100, 0, 0, 0, 0, 100, 0, 0, 0});                        // excluded values stay
  set(2, std::vector<float>(channels, 1e-30f));                         // squares underflow
  set(3, std::vector<float>(channels, 3e30f));                          // squares overflow
  set(4, {1, 2, std::numeric_limits<float>::quiet_NaN(), 4, 5, 6, 7, 8, 9, 10, 11});  // NaN only on an excluded channel
  set(5, {1, 2, 3, std::numeric_limits<float>::infinity(), 5, 6, 7, 8, 9, 10, 11});
  set(6, {0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 1e-45f});                       // one denormal
  // Quotients below the normal floats, among ordinary maps that are scaled together.
  set(100, {1, 1e-45f, 0, 3e-39f, 7e-42f, -2e-44f, 0, 0, 1.5e-38f, 0, 0});
  // The expected series is copied only after all special maps are in place, and the plain
  // definition is then applied frame by frame.
  std::vector<float> expected = maps;
  for (int f = 0; f < 300; ++f) plainNormalise(expected.data() + f * channels, used);
  for (int threads : {1, 0}) {
    std::vector<float> series = maps;
    ASSERT_TRUE(matrixNormaliseSeries(series.data(), 300, channels, usedList(used), threads));
    EXPECT_EQ(std::memcmp(series.data(), expected.data(), sizeof(float) * series.size()), 0) << threads;
  }
  expectPanelNormalised(maps, expected, channels, used, false);
  // More used channels than a block in a core's cache: map groups in place.
  const UsedMask many(5000, true);
  std::vector<float> wide = randomMaps(20, 5000, 3), wideExpected = wide;
  // Only the first map is touched. Its float sum is infinite, and so is its double sum: finite
  // values divided by it become 0 and the infinity itself becomes NaN, while the other 19 maps
  // scale as usual.
  wide[7] = std::numeric_limits<float>::infinity();
  wideExpected[7] = wide[7];
  for (int f = 0; f < 20; ++f) plainNormalise(wideExpected.data() + f * 5000, many);
  ASSERT_TRUE(matrixNormaliseSeries(wide.data(), 20, 5000, usedList(many), 0));
  EXPECT_EQ(std::memcmp(wide.data(), wideExpected.data(), sizeof(float) * wide.size()), 0);
  // Without a used channel nothing changes.
  std::vector<float> untouched = maps;
  // An empty list of channels is a valid request that succeeds, unlike a list out of order or
  // range.
  ASSERT_TRUE(matrixNormaliseSeries(untouched.data(), 300, channels, {}, 0));
  EXPECT_EQ(std::memcmp(untouched.data(), maps.data(), sizeof(float) * maps.size()), 0);
}

// Each map less the mean of its used values: a float sum in channel order,
// divided in double and rounded, subtracted in float.
void plainAverageReference(float* map, const UsedMask& used) {
  float sum = 0.0f;
  int n = 0;
  for (std::size_t c = 0; c < used.size(); ++c)
    if (used[c]) {
      sum = sum + map[c];
      ++n;
    }
  // A map without used channels is left alone, which avoids 0 / 0.
  if (n == 0) return;
  // The mean is rounded to float before it is subtracted: used values 1, 2 and 6 have mean 3 and
  // become -2, -1 and 3. Excluded values neither count towards the mean nor lose it.
  const float mean = float(double(sum) / double(n));
  for (std::size_t c = 0; c < used.size(); ++c)
    if (used[c]) map[c] = map[c] - mean;
}

// The reference is taken off first and the scaling follows, since the root mean square has to be
// that of the referenced values; the other order gives other numbers. The last argument of the
// call asks for both steps in one pass.
TEST(MatrixNormalise, AverageReferenceMatchesTheMapByMapDefinitionToTheBit) {
  const int channels = 9;
  UsedMask used(channels, true);
  used[4] = false;
  std::vector<float> maps = randomMaps(200, channels, 11);
  // Offsets that differ from map to map, large enough for the float sum to round.
  for (int f = 0; f < 200; ++f)
    for (int c = 0; c < channels; ++c) maps[std::size_t(f * channels + c)] += 1000.0f * float(f % 13) - 4321.5f;
  std::vector<float> expected = maps;
  for (int f = 0; f < 200; ++f) {
    plainAverageReference(expected.data() + f * channels, used);
    plainNormalise(expected.data() + f * channels, used);
  }
  for (int threads : {1, 0}) {
    std::vector<float> series = maps;
    ASSERT_TRUE(matrixNormaliseSeries(series.data(), 200, channels, usedList(used), threads, true));
    EXPECT_EQ(std::memcmp(series.data(), expected.data(), sizeof(float) * series.size()), 0) << threads;
  }
  expectPanelNormalised(maps, expected, channels, used, true);
}

// Used channels in runs of eight neighbours or more move between the maps
// and the kernel's layouts as whole vectors, the rest one by one: every mix
// of the two gives the map-by-map bits, with and without average reference,
// maps whose float sums say nothing among them.
TEST(MatrixNormalise, RunsOfNeighbouringChannelsMatchTheMapByMapDefinitionToTheBit) {
  struct Layout {
    int channels;
    std::vector<int> excluded;
  };
  for (const Layout& layout : {Layout{64, {}}, Layout{37, {20}}, Layout{19, {0, 17}}, Layout{8, {}}}) {
    const int channels = layout.channels, frames = 101;
    UsedMask used(channels, true);
    for (int c : layout.excluded) used[c] = false;
    std::vector<float> maps = randomMaps(frames, channels, unsigned(channels));
    const auto fill = [&](int frame, float value) { std::fill_n(maps.begin() + frame * channels, channels, value); };
    fill(3, 0.0f);
    fill(17, 1e-30f);  // squares underflow
    fill(40, 3e30f);   // squares overflow
    for (bool averageReference : {false, true}) {
      // A map with a value that is not finite keeps its reference as it is
      // (average_reference.h), which the definition above does not spell out.
      maps[std::size_t(70 * channels + channels - 1)] =
          averageReference ? 1.0f : std::numeric_limits<float>::infinity();
      std::vector<float> expected = maps;
      for (int f = 0; f < frames; ++f) {
        if (averageReference) plainAverageReference(expected.data() + f * channels, used);
        plainNormalise(expected.data() + f * channels, used);
      }
      for (int threads : {1, 0}) {
        std::vector<float> series = maps;
        ASSERT_TRUE(matrixNormaliseSeries(series.data(), frames, channels, usedList(used), threads, averageReference));
        EXPECT_EQ(std::memcmp(series.data(), expected.data(), sizeof(float) * series.size()), 0)
            << channels << " channels, threads " << threads << ", average reference " << averageReference;
      }
      expectPanelNormalised(maps, expected, channels, used, averageReference);
    }
  }
}

// The lists fail in four ways for five channels: descending, repeated, below zero and one past the
// last channel.
TEST(MatrixArguments, RejectsUsedChannelsOutOfOrderOrRangeAndMismatchedPanels) {
  const std::vector<float> maps = randomMaps(4, 5, 1);
  MatrixPanel panel;
  for (std::vector<int> bad : {std::vector<int>{1, 0}, {2, 2}, {-1}, {5}}) {
    EXPECT_FALSE(matrixPanelMake(panel, maps.data(), 4, 5, bad, 1));
    // A fresh copy for each list, as the call works in place.
    std::vector<float> copy = maps;
    EXPECT_FALSE(matrixNormaliseSeries(copy.data(), 4, 5, bad, 1));
  }
  EXPECT_FALSE(matrixPanelMake(panel, maps.data(), 0, 5, std::vector<int>{0}, 1));
  ASSERT_TRUE(matrixPanelMake(panel, maps.data(), 4, 5, std::vector<int>{0, 3}, 1));
  std::vector<float> values(16);
  // The list is valid by itself but is not the {0, 3} the panel was made with, and a panel only
  // fits rows packed from the same channels.
  EXPECT_FALSE(matrixRows(panel, maps.data(), 5, std::vector<int>{0, 3, 4}, 0, 4, true, values.data(), 1));
  EXPECT_FALSE(matrixRows(panel, maps.data(), 5, std::vector<int>{0, 3}, -1, 4, true, values.data(), 1));
  // The same call with fitting arguments succeeds, which shows that the two refusals above come
  // from the list and the negative first row and not from something they share.
  EXPECT_TRUE(matrixRows(panel, maps.data(), 5, std::vector<int>{0, 3}, 0, 4, true, values.data(), 1));
}

// One shape of matrix: frames1 columns, and rows taken from frames firstRow to firstRow + rowCount
// - 1 of the second series, which must stay below frames2. A case with special set also needs at
// least six columns, three rows and one used channel, because the test writes to those places
// without checking.
struct RowsCase {
  const char* name;
  int frames1, frames2, channels;
  int firstRow, rowCount;
  int excludedEvery;  // 0: every channel used; -1: none used
  bool polarityOn;
  float exponent;
  bool special;  // zero maps, a NaN map and an unnormalised map among them
};

// Makes gtest show the case by its name in messages instead of dumping its bytes.
void PrintTo(const RowsCase& c, std::ostream* out) { *out << c.name; }

}  // namespace

// Stands outside the unnamed namespace because gtest finds PrintTo by argument-dependent lookup,
// which searches the namespace of the argument's type.
void PrintTo(MatrixKernel kernel, std::ostream* out) { *out << matrixKernelName(kernel); }

namespace {

// The named builds, each of which is tested by itself. The automatic choice is left out, as it
// would only repeat one of them.
const MatrixKernel everyKernel[] = {MatrixKernel::plain, MatrixKernel::avx2, MatrixKernel::avx512,
                                    MatrixKernel::avx512Shape};

// Each build of the kernel is checked where the host can run it and skipped,
// by name, where it cannot.
#define SKIP_UNLESS_AVAILABLE(kernel)                                                                 \
  if (!matrixKernelAvailable(kernel))                                                                 \
  GTEST_SKIP() << "this host cannot run the " << matrixKernelName(kernel) << " kernel: not checked here"

// Case and kernel are separate parameters, so each pair is a test of its own and a kernel the host
// lacks is skipped without hiding the others.
class MatrixRowsTest : public testing::TestWithParam<std::tuple<RowsCase, MatrixKernel>> {};

// Works out every cell with the plain definitions, then asks the kernel for the same cells on
// several thread counts, with colours and without, and compares bits.
TEST_P(MatrixRowsTest, ValuesAndColoursMatchThePairByPairDefinitions) {
  const RowsCase& p = std::get<0>(GetParam());
  const MatrixKernel kernel = std::get<1>(GetParam());
  SKIP_UNLESS_AVAILABLE(kernel);
  // With excludedEvery at -1 the whole mask starts false. Above 0, channels 1, 1 + n, 1 + 2n and
  // so on are dropped: 7 of 64 channels drops 1, 8, up to 57, nine in all, and leaves 55. Channel
  // 0 stays used.
  UsedMask used(std::size_t(p.channels), p.excludedEvery >= 0);
  if (p.excludedEvery > 0)
    for (int c = 1; c < p.channels; c += p.excludedEvery) used[std::size_t(c)] = false;
  const std::vector<int> list = usedList(used);
  std::vector<float> maps1 = randomMaps(p.frames1, p.channels, 11), maps2 = randomMaps(p.frames2, p.channels, 12);
  for (int f = 0; f < p.frames1; ++f) plainNormalise(maps1.data() + f * p.channels, used);
  for (int f = 0; f < p.frames2; ++f) plainNormalise(maps2.data() + f * p.channels, used);
  // Written after normalising, since scaling would undo them. They give a column and a row of
  // zeros, a column of NaNs through the last used channel, and a row a thousand times too large,
  // whose values run far past 1 and reach the ends of the colour scale.
  if (p.special) {
    std::fill_n(maps1.begin() + 2 * p.channels, p.channels, 0.0f);
    std::fill_n(maps2.begin() + (p.firstRow + 1) * p.channels, p.channels, 0.0f);
    maps1[std::size_t(5 * p.channels + list.back())] = std::numeric_limits<float>::quiet_NaN();
    for (int c = 0; c < p.channels; ++c) maps2[std::size_t((p.firstRow + 2) * p.channels + c)] *= 1e3f;
    // A single negative zero in the first channel of the last column's map.
    maps1[std::size_t(p.frames1 - 1) * std::size_t(p.channels)] = -0.0f;
  }
  MatrixPanel panel;
  ASSERT_TRUE(matrixPanelMake(panel, maps1.data(), p.frames1, p.channels, list, 0));
  const std::size_t cells = std::size_t(p.rowCount) * std::size_t(p.frames1);
  std::vector<float> expectedValues(cells);
  std::vector<std::int16_t> expectedColours(cells);
  for (int r = 0; r < p.rowCount; ++r)
    for (int j = 0; j < p.frames1; ++j) {
      // Row r is frame firstRow + r of the second series and column j is frame j of the first. In
      // RaggedEdges, row 2 and column 5 pair frame 5 with frame 5 and land in cell 2 * 37 + 5 =
      // 79.
      const float c = float(plainCorrelation(maps1.data() + j * p.channels,
                                             maps2.data() + (p.firstRow + r) * p.channels, used, p.polarityOn));
      expectedValues[std::size_t(r * p.frames1 + j)] = c;
      // The colour starts from the correlation already rounded to float, the same number that is
      // stored as the value; starting from the double could cross a colour boundary.
      expectedColours[std::size_t(r * p.frames1 + j)] = plainColour(plainEnhance(c, p.exponent), p.polarityOn);
    }
  const MatrixColourEdges edges = matrixColourEdgesMake(p.exponent, p.polarityOn);
  // Pinned, the threads only run elsewhere: the same bits.
  for (const MatrixThreads threads : {MatrixThreads(1), MatrixThreads(3), MatrixThreads(0), MatrixThreads(3, true)}) {
    SCOPED_TRACE(testing::Message() << threads.count << " threads" << (threads.pinned ? ", pinned" : ""));
    // The fillers show cells that were never written: -1 is no colour, and -7 stays behind where a
    // value should have been stored.
    std::vector<float> values(cells, -7.0f), alone(cells, -7.0f);
    std::vector<std::int16_t> colours(cells, -1);
    ASSERT_TRUE(matrixRowsColours(panel, maps2.data(), p.channels, list, p.firstRow, p.rowCount, edges,
                                  values.data(), colours.data(), threads, kernel));
    ASSERT_TRUE(matrixRows(panel, maps2.data(), p.channels, list, p.firstRow, p.rowCount, p.polarityOn,
                           alone.data(), threads, kernel));
    // Bytes are compared because the special maps produce NaNs, which would fail an equality test
    // even when right.
    EXPECT_EQ(std::memcmp(values.data(), expectedValues.data(), sizeof(float) * cells), 0);
    EXPECT_EQ(std::memcmp(alone.data(), expectedValues.data(), sizeof(float) * cells), 0);
    EXPECT_EQ(colours, expectedColours);
  }
}

// Ten shapes by four kernels give forty tests. Between them they cover single frames, no used
// channel, one used channel, both polarities and an exponent below zero, for which the colours
// cannot come from edges.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatrixRowsTest,
    testing::Combine(testing::Values(RowsCase{"Square480", 480, 480, 64, 0, 480, 7, true, 1.5f, true},
                    RowsCase{"RaggedEdges", 37, 50, 19, 3, 41, 4, false, 2.0f, true},
                    RowsCase{"PolarityOn", 53, 29, 33, 0, 29, 0, true, 0.5f, true},
                    RowsCase{"OneFrame", 1, 1, 8, 0, 1, 3, true, 1.0f, false},
                    RowsCase{"OneFrameOff", 1, 1, 8, 0, 1, 3, false, 3.0f, false},
                    RowsCase{"NoUsedChannel", 20, 20, 6, 0, 20, -1, true, 1.5f, false},
                    RowsCase{"NoUsedChannelOff", 20, 20, 6, 0, 20, -1, false, 1.5f, false},
                    RowsCase{"OneUsedChannel", 30, 30, 4, 0, 30, 1, true, 1.0f, true},
                    RowsCase{"NegativeExponent", 40, 40, 12, 0, 40, 5, true, -1.0f, true},
                    // Odd block counts and rows that fill no tile, on many tasks.
                    RowsCase{"ManyTasksRagged", 211, 97, 23, 5, 89, 6, false, 1.5f, true}),
                     testing::ValuesIn(everyKernel)),
    [](const testing::TestParamInfo<std::tuple<RowsCase, MatrixKernel>>& info) {
      std::string name = std::string(std::get<0>(info.param).name) + "_" + matrixKernelName(std::get<1>(info.param));
      // Test names in gtest may hold only letters, digits and underscores, so hyphens in a
      // kernel's name are replaced.
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

// The memory of a matrix is kept for the next one: what an earlier matrix of
// NaNs left in it, in the panel's padding and the packed rows alike, changes
// nothing in a ragged one made after it.
TEST(MatrixRows, MemoryLeftByAnEarlierMatrixChangesNothing) {
  // Both sizes are a little below the 480 of the NaN matrix, so the later one needs slightly less
  // room and ends in ragged blocks and rows, where old contents could be read by mistake.
  const int channels = 64, frames = 471, rowCount = 469;
  const UsedMask used(channels, true);
  const std::vector<int> list = usedList(used);
  {
    // The braces end the life of this panel before the next is made, so its memory is free to be
    // used again. NaN is the filling because it survives any sum it enters: one stale float read
    // would spoil a whole cell.
    const std::vector<float> nan(std::size_t(480) * channels, std::numeric_limits<float>::quiet_NaN());
    MatrixPanel panel;
    ASSERT_TRUE(matrixPanelMake(panel, nan.data(), 480, channels, list, 2));
    std::vector<float> values(std::size_t(480) * 480);
    ASSERT_TRUE(matrixRows(panel, nan.data(), channels, list, 0, 480, true, values.data(), 2));
  }
  std::vector<float> maps1 = randomMaps(frames, channels, 21), maps2 = randomMaps(frames, channels, 22);
  for (int f = 0; f < frames; ++f) {
    plainNormalise(maps1.data() + f * channels, used);
    plainNormalise(maps2.data() + f * channels, used);
  }
  MatrixPanel panel;
  ASSERT_TRUE(matrixPanelMake(panel, maps1.data(), frames, channels, list, 2));
  std::vector<float> values(std::size_t(rowCount) * frames, -7.0f);
  // Starts at row 1, so r pairs with frame 1 + r in the check below, and the last row is frame 469
  // of 0 to 470.
  ASSERT_TRUE(matrixRows(panel, maps2.data(), channels, list, 1, rowCount, false, values.data(), 2));
  for (int r = 0; r < rowCount; ++r)
    for (int j = 0; j < frames; ++j)
      ASSERT_EQ(bitsOf(values[std::size_t(r * frames + j)]),
                bitsOf(float(plainCorrelation(maps1.data() + j * channels, maps2.data() + (1 + r) * channels, used,
                                              false))))
          << r << ", " << j;
}

// A panel too large for every thread to read whole is shared out by chunks:
// the team's rows and colours are one thread's, to the bit.
TEST(MatrixRows, APanelSharedOutByChunksGivesOneThreadsBits) {
  const int channels = 64, frames = 66000, rowCount = 29;
  const UsedMask used(channels, true);
  const std::vector<int> list = usedList(used);
  std::vector<float> maps1 = randomMaps(frames, channels, 41), maps2 = randomMaps(rowCount + 3, channels, 42);
  for (int f = 0; f < frames; ++f) plainNormalise(maps1.data() + f * channels, used);
  for (int f = 0; f < rowCount + 3; ++f) plainNormalise(maps2.data() + f * channels, used);
  MatrixPanel panel;
  ASSERT_TRUE(matrixPanelMake(panel, maps1.data(), frames, channels, list, 0));
  const MatrixColourEdges edges = matrixColourEdgesMake(1.5f, true);
  const std::size_t cells = std::size_t(rowCount) * frames;
  std::vector<float> alone(cells);
  std::vector<std::int16_t> aloneColours(cells);
  ASSERT_TRUE(matrixRowsColours(panel, maps2.data(), channels, list, 3, rowCount, edges, alone.data(),
                                aloneColours.data(), 1));
  for (int threads : {3, 0}) {
    std::vector<float> values(cells, -7.0f);
    std::vector<std::int16_t> colours(cells, -1);
    ASSERT_TRUE(matrixRowsColours(panel, maps2.data(), channels, list, 3, rowCount, edges, values.data(),
                                  colours.data(), threads));
    EXPECT_EQ(std::memcmp(values.data(), alone.data(), sizeof(float) * cells), 0) << threads;
    EXPECT_EQ(colours, aloneColours) << threads;
  }
}

// Values streamed past the caches are the cached values to the bit, whatever
// the alignment of the rows: frames of 64 put every row at the alignment of
// the first, 53 moves each row by a few floats, 1001 and 1000 give each row
// several chunks of tiles (1001 ends on a part of a block, 1008 on a block
// without its partner); the result starts on a line or any number of floats
// after it; 37 rows end in a part of a tile.
TEST(MatrixRows, StreamedValuesAreTheCachedOnesWhereverTheRowsLie) {
  const int channels = 24, rowCount = 37;
  const UsedMask used(channels, true);
  const std::vector<int> list = usedList(used);
  const std::vector<float> maps2 = randomMaps(rowCount, channels, 32);
  for (int frames : {64, 53, 1001, 1008}) {
    const std::vector<float> maps1 = randomMaps(frames, channels, 31);
    MatrixPanel panel;
    ASSERT_TRUE(matrixPanelMake(panel, maps1.data(), frames, channels, list, 1));
    const std::size_t cells = std::size_t(rowCount) * std::size_t(frames);
    for (MatrixKernel kernel : everyKernel) {
      if (!matrixKernelAvailable(kernel)) continue;  // each build is named in the skips above
      std::vector<float> cached(cells);
      ASSERT_TRUE(matrixRows(panel, maps2.data(), channels, list, 0, rowCount, true, cached.data(), 3, kernel));
      for (std::size_t offset : {0, 1, 4, 7, 8, 15}) {
        std::vector<float> room(cells + 32, -7.0f);
        const std::uintptr_t afterOne = reinterpret_cast<std::uintptr_t>(room.data() + 1);
        float* const lineStart = reinterpret_cast<float*>((afterOne + 63) / 64 * 64);
        float* const streamed = lineStart + offset;
        ASSERT_TRUE(matrixRows(panel, maps2.data(), channels, list, 0, rowCount, true, streamed, 3, kernel,
                               MatrixStores::streamed));
        EXPECT_EQ(std::memcmp(streamed, cached.data(), sizeof(float) * cells), 0)
            << matrixKernelName(kernel) << ", " << frames << " frames, offset " << offset;
        EXPECT_EQ(streamed[-1], -7.0f);
        EXPECT_EQ(streamed[cells], -7.0f);
      }
    }
  }
}

// Rows normalised where the kernel copies them give what the normalised
// series gives, maps whose float sums say nothing among them, whether the
// used channels lie in runs of eight neighbours (copied as whole vectors) or
// not.
TEST(MatrixRowsNormalising, MatchesTheNormalisedSeriesToTheBit) {
  struct Layout {
    int channels;
    int excluded;  // -1: none
  };
  for (const Layout& layout : {Layout{10, 3}, Layout{37, 20}, Layout{64, -1}}) {
    const int channels = layout.channels, frames1 = 45, frames2 = 60, firstRow = 3, rowCount = 53;
    UsedMask used(channels, true);
    if (layout.excluded >= 0) used[layout.excluded] = false;
    const std::vector<int> list = usedList(used);
    std::vector<float> maps1 = randomMaps(frames1, channels, 5), raw2 = randomMaps(frames2, channels, 6);
    std::fill_n(maps1.begin() + 20 * channels, channels, 3e30f);  // squares overflow
    const std::vector<float> raw1 = maps1;
    for (int f = 0; f < frames1; ++f) plainNormalise(maps1.data() + f * channels, used);
    const auto set = [&](int frame, float value) { std::fill_n(raw2.begin() + frame * channels, channels, value); };
    set(firstRow, 0.0f);
    set(firstRow + 4, 1e-30f);  // squares underflow
    set(firstRow + 13, 3e30f);  // squares overflow
    set(firstRow + 25, 1e-45f);
    raw2[std::size_t((firstRow + 30) * channels + 5)] = std::numeric_limits<float>::infinity();
    raw2[std::size_t((firstRow + 41) * channels + 1)] = std::numeric_limits<float>::quiet_NaN();
    if (layout.excluded >= 0)  // not used
      raw2[std::size_t((firstRow + 52) * channels + layout.excluded)] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> normalised2 = raw2;
    for (int f = 0; f < frames2; ++f) plainNormalise(normalised2.data() + f * channels, used);
    MatrixPanel panel;
    ASSERT_TRUE(matrixPanelMake(panel, maps1.data(), frames1, channels, list, 0));
    const MatrixColourEdges edges = matrixColourEdgesMake(1.5f, false);
    const std::size_t cells = std::size_t(rowCount) * frames1;
    for (MatrixKernel kernel : everyKernel) {
      if (!matrixKernelAvailable(kernel)) continue;  // each build is named in the skips above
      std::vector<float> expected(cells), values(cells, -7.0f);
      std::vector<std::int16_t> expectedColours(cells), colours(cells, -1);
      ASSERT_TRUE(matrixRowsColours(panel, normalised2.data(), channels, list, firstRow, rowCount, edges,
                                    expected.data(), expectedColours.data(), 1, kernel));
      const std::vector<float> before = raw2;
      ASSERT_TRUE(matrixRowsColoursNormalising(panel, raw2.data(), channels, list, firstRow, rowCount, edges,
                                               values.data(), colours.data(), 0, kernel));
      EXPECT_EQ(std::memcmp(values.data(), expected.data(), sizeof(float) * cells), 0)
          << matrixKernelName(kernel) << ", " << channels << " channels";
      EXPECT_EQ(colours, expectedColours) << matrixKernelName(kernel) << ", " << channels << " channels";
      // Series 1's panel made within the same job: the same panel, values and
      // colours, on one thread and on the team.
      const std::size_t panelFloats =
          std::size_t((frames1 + matrixBlockFrames - 1) / matrixBlockFrames) * matrixBlockFrames * list.size();
      for (int threads : {1, 0}) {
        MatrixPanel made;
        std::vector<float> both(cells, -7.0f);
        std::vector<std::int16_t> bothColours(cells, -1);
        ASSERT_TRUE(matrixPanelAndRowsColoursNormalising(made, raw1.data(), frames1, raw2.data(), channels, list,
                                                         firstRow, rowCount, edges, both.data(), bothColours.data(),
                                                         threads, kernel));
        EXPECT_EQ(std::memcmp(made.values.get(), panel.values.get(), sizeof(float) * panelFloats), 0)
            << matrixKernelName(kernel) << ", " << channels << " channels, threads " << threads;
        EXPECT_EQ(std::memcmp(both.data(), expected.data(), sizeof(float) * cells), 0)
            << matrixKernelName(kernel) << ", " << channels << " channels, threads " << threads;
        EXPECT_EQ(bothColours, expectedColours) << matrixKernelName(kernel) << ", threads " << threads;
      }
      EXPECT_EQ(std::memcmp(raw2.data(), before.data(), sizeof(float) * raw2.size()), 0);
    }
  }
}

TEST(MatrixKernel, TheEnvironmentChoosesAmongTheKernelsTheHostCanRun) {
  // The widest kernel is avx512, then avx2, then plain. The avx512Shape build is not among the
  // defaults and is chosen only by name.
  const MatrixKernel widest = matrixKernelAvailable(MatrixKernel::avx512) ? MatrixKernel::avx512
                              : matrixKernelAvailable(MatrixKernel::avx2) ? MatrixKernel::avx2
                                                                          : MatrixKernel::plain;
  EXPECT_EQ(matrixKernelChoose(nullptr), widest);
  EXPECT_EQ(matrixKernelChoose(""), widest);
  // A name has to match as a whole: this one resembles a kernel's name but counts as unknown and
  // falls back to the widest.
  EXPECT_EQ(matrixKernelChoose("AVX2x"), widest);
  EXPECT_EQ(matrixKernelChoose("automatic"), widest);
  for (MatrixKernel kernel : everyKernel) {
    // The two calls differ when the host lacks a kernel: choosing by name falls back to the widest
    // one, while resolving gives automatic, which lets a caller notice the refusal.
    EXPECT_EQ(matrixKernelChoose(matrixKernelName(kernel)), matrixKernelAvailable(kernel) ? kernel : widest);
    EXPECT_EQ(matrixKernelResolve(kernel), matrixKernelAvailable(kernel) ? kernel : MatrixKernel::automatic);
  }
  EXPECT_TRUE(matrixKernelAvailable(MatrixKernel::plain));
  // A kernel the host cannot run is refused, never run.
  if (!matrixKernelAvailable(MatrixKernel::avx512)) {
    const std::vector<float> maps = randomMaps(4, 3, 1);
    MatrixPanel panel;
    ASSERT_TRUE(matrixPanelMake(panel, maps.data(), 4, 3, std::vector<int>{0, 1, 2}, 1));
    std::vector<float> values(16);
    EXPECT_FALSE(matrixRows(panel, maps.data(), 3, std::vector<int>{0, 1, 2}, 0, 4, true, values.data(), 1,
                            MatrixKernel::avx512));
  }
}

// Sums far below the smallest normal float, from maps whose large values
// never meet: the quotient by the count must round as the definition's does,
// for a count that is a power of two and for one that is not.
TEST(MatrixRows, TinySumsRoundAsTheDefinitionRoundsThem) {
  for (MatrixKernel kernel : everyKernel) {
  if (!matrixKernelAvailable(kernel)) continue;  // each build is named in the skips above
  for (int channels : {3, 4}) {
    const UsedMask used(std::size_t(channels), true);
    std::vector<float> maps1, maps2;
    for (float tiny : {1e-19f, 1e-20f, 3e-21f, 7e-22f, 1.1e-24f}) {
      std::vector<float> a(std::size_t(channels), 0.0f), b(std::size_t(channels), 0.0f);
      a[0] = 1.0f, a[1] = tiny;
      // Channel 1 is the only one where both maps are nonzero. Normalising multiplies each map by
      // about the root of the channel count, so maps of the same index give a quotient near
      // 1.7e-40 * channels, about 5.1e-40 for three, below the smallest normal float of about
      // 1.18e-38. The second 1e-20 is multiplied in last so that the steps before it stay in the
      // normal range.
      b[1] = 1.7e-20f * float(channels) / tiny * 1e-20f, b[2] = 1.0f;
      maps1.insert(maps1.end(), a.begin(), a.end());
      maps2.insert(maps2.end(), b.begin(), b.end());
    }
    const int frames = 5;
    ASSERT_TRUE(matrixNormaliseSeries(maps1.data(), frames, channels, usedList(used), 1));
    ASSERT_TRUE(matrixNormaliseSeries(maps2.data(), frames, channels, usedList(used), 1));
    MatrixPanel panel;
    ASSERT_TRUE(matrixPanelMake(panel, maps1.data(), frames, channels, usedList(used), 1));
    bool sawDenormal = false;
    for (bool polarityOn : {true, false}) {
      std::vector<float> values(frames * frames);
      ASSERT_TRUE(
          matrixRows(panel, maps2.data(), channels, usedList(used), 0, frames, polarityOn, values.data(), 1, kernel));
      for (int i = 0; i < frames; ++i)
        for (int j = 0; j < frames; ++j) {
          const float expected =
              float(plainCorrelation(maps1.data() + j * channels, maps2.data() + i * channels, used, polarityOn));
          EXPECT_EQ(bitsOf(values[std::size_t(i * frames + j)]), bitsOf(expected)) << channels << " " << i << " " << j;
          sawDenormal = sawDenormal || (expected != 0.0f && std::fabs(expected) < std::numeric_limits<float>::min());
        }
    }
    // Guards the test itself: if a change to the numbers lifted all results into the normal range,
    // the comparisons would pass without testing the rounding.
    EXPECT_TRUE(sawDenormal) << "the fixture no longer reaches below the normal floats";
  }
  }
}

// The rows divide a float sum by the used count in float, or multiply it by
// the reciprocal of a count that is a power of two: either is the double
// quotient rounded to float, for every float (NaNs too) and the counts below.
// Minutes of work, like the exhaustive test of the colours.
TEST(MatrixRows, DISABLED_ExhaustiveFloatQuotientIsTheRoundedDoubleQuotient) {
  for (int count : {1, 2, 3, 5, 7, 63, 64, 219, 255, 256, 1000, 4096}) {
    // A power of two has a single bit set, so clearing its lowest bit leaves 0: 64 & 63 is 0, but
    // 63 & 62 is 62. Only then is the float reciprocal exact, which leaves one rounding in the
    // product.
    const bool powerOfTwo = (count & (count - 1)) == 0;
    const float reciprocal = 1.0f / float(count);
    long long wrong = 0;
#pragma omp parallel for schedule(dynamic, 1 << 20) reduction(+ : wrong)
    // The counter is wider than 32 bits because it must pass 0xffffffff for the loop to end.
    for (long long bits = 0; bits <= 0xffffffffll; ++bits) {
      const float s = floatOf(std::uint32_t(bits));
      const float viaDouble = float(double(s) / double(count));
      const float direct = powerOfTwo ? s * reciprocal : s / float(count);
      // Threads only add to their own count, which the reduction joins, and the expectation is
      // checked once after the loop.
      wrong += bitsOf(viaDouble) != bitsOf(direct);
    }
    EXPECT_EQ(wrong, 0) << count;
    std::printf("count %d: %lld floats differ\n", count, wrong);
  }
}

// The colours by edges against the power and the colour formula, for a float c.
void expectSameColour(const MatrixColourEdges& edges, float c) {
  // A failed assertion leaves only this helper, so the calling loop goes on and reports further
  // floats. The bits are printed because neighbouring floats can look alike in decimal.
  ASSERT_EQ(matrixColourOf(edges, c), plainColour(plainEnhance(c, edges.exponent), edges.polarityOn))
      << "c = " << c << " (bits " << std::hex << bitsOf(c) << "), exponent " << edges.exponent << ", polarity "
      << edges.polarityOn;
}

// All are positive and finite, so the power rises with the value and the tests can demand exact
// edges for each.
const float exponents[] = {1.0f, 2.0f, 0.5f, 1.5f, 3.7f, 0.1f, 10.0f, 0.01f, 100.0f, 1.0e-4f};

TEST(MatrixColourEdges, AgreeWithThePowerOnASampleOfAllFloatsAndBesideEveryEdge) {
  const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 1e-45f, -1e-45f,
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
  for (float exponent : exponents)
    for (bool polarityOn : {true, false}) {
      const MatrixColourEdges edges = matrixColourEdgesMake(exponent, polarityOn);
      // Without exact edges the comparison would set the power against itself, so the loops below
      // would say nothing about the edges.
      ASSERT_TRUE(edges.exact) << exponent;
      for (float c : specials) expectSameColour(edges, c);
      // Every 16411th bit pattern: all signs, exponents and NaNs.
      for (std::uint64_t bits = 0; bits <= 0xffffffffu; bits += 16411) expectSameColour(edges, floatOf(std::uint32_t(bits)));
      // A misplaced edge shows only in the floats next to it, which the sample above would mostly
      // miss. The first step tests the edge itself, and the others reach 63 neighbouring floats on
      // either side.
      for (float edge : edges.edges) {
        float below = edge, above = edge;
        for (int step = 0; step < 64; ++step) {
          expectSameColour(edges, below);
          expectSameColour(edges, above);
          below = std::nextafter(below, -INFINITY);
          above = std::nextafter(above, INFINITY);
        }
      }
    }
}

// The kernels colour whole vectors at once: with one used channel and series
// 2 all ones, each correlation is the value of series 1 itself, so the
// floats beside every edge, and the ends of the float range, go through
// every build's colouring, on whole tiles and on ragged ones.
TEST(MatrixColourEdges, EveryKernelColoursTheFloatsBesideEveryEdgeAsThePowerDoes) {
  for (float exponent : {1.5f, 0.1f, 10.0f})
    for (bool polarityOn : {true, false}) {
      const MatrixColourEdges edges = matrixColourEdgesMake(exponent, polarityOn);
      ASSERT_TRUE(edges.exact) << exponent;
      std::vector<float> maps1 = {0.0f, -0.0f, 1.0f, -1.0f, 1e-45f, -1e-45f, INFINITY, -INFINITY,
                                  std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::max(),
                                  -std::numeric_limits<float>::max()};
      for (float edge : edges.edges) {
        float below = edge, above = edge;
        for (int step = 0; step < 9; ++step) {
          maps1.push_back(below);
          maps1.push_back(above);
          below = std::nextafter(below, -INFINITY);
          above = std::nextafter(above, INFINITY);
        }
        maps1.push_back(-edge);
      }
      const int frames1 = int(maps1.size()), rows = 25;
      const std::vector<float> maps2(rows, 1.0f);
      const std::vector<int> list = {0};
      MatrixPanel panel;
      ASSERT_TRUE(matrixPanelMake(panel, maps1.data(), frames1, 1, list, 1));
      for (MatrixKernel kernel : everyKernel) {
        if (!matrixKernelAvailable(kernel)) continue;  // each build is named in the skips above
        const std::size_t cells = std::size_t(rows) * std::size_t(frames1);
        std::vector<float> values(cells);
        std::vector<std::int16_t> colours(cells);
        ASSERT_TRUE(matrixRowsColours(panel, maps2.data(), 1, list, 0, rows, edges, values.data(), colours.data(), 2,
                                      kernel));
        for (std::size_t i = 0; i < cells; ++i) {
          const float c = maps1[i % std::size_t(frames1)], value = polarityOn ? c : std::fabs(c);
          ASSERT_EQ(colours[i], plainColour(plainEnhance(value, exponent), polarityOn))
              << matrixKernelName(kernel) << ": c = " << c << ", exponent " << exponent << ", polarity "
              << polarityOn << ", row " << i / std::size_t(frames1);
        }
      }
    }
}

// With exponent 0 each positive value becomes 1, and with -1 larger values become smaller, so
// colours no longer follow the order of the values and edges cannot stand for them. The colours
// must still agree: with a NaN exponent, pow(1, NaN) is 1 and gives colour 1, while 0.2 becomes
// NaN and gives 14.
TEST(MatrixColourEdges, AnExponentThatDoesNotRiseFallsBackToThePower) {
  for (float exponent : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), INFINITY}) {
    const MatrixColourEdges edges = matrixColourEdgesMake(exponent, true);
    EXPECT_FALSE(edges.exact);
    for (float c : {-1.0f, -0.3f, 0.0f, 0.2f, 0.9f, 1.0f}) expectSameColour(edges, c);
  }
}

// Every float of [-1, 1]: minutes of work, so run on demand with
// --gtest_also_run_disabled_tests --gtest_filter='*Exhaustive*'.
TEST(MatrixColourEdges, DISABLED_ExhaustiveOverMinusOneToOne) {
  // Among floats without a sign, a larger bit pattern means a larger value, so counting from 0 to
  // the pattern of 1 visits each float from 0 to 1 once. Setting the top bit gives its negative.
  const std::uint32_t one = bitsOf(1.0f);
  for (float exponent : exponents)
    for (bool polarityOn : {true, false}) {
      const MatrixColourEdges edges = matrixColourEdgesMake(exponent, polarityOn);
      long long wrong = 0;
#pragma omp parallel for schedule(dynamic, 1 << 20) reduction(+ : wrong)
      for (long long magnitude = 0; magnitude <= (long long)one; ++magnitude)
        for (std::uint32_t sign : {0u, 0x80000000u}) {
          const float c = floatOf(std::uint32_t(magnitude) | sign);
          wrong += matrixColourOf(edges, c) != plainColour(plainEnhance(c, exponent), polarityOn);
        }
      EXPECT_EQ(wrong, 0) << "exponent " << exponent << ", polarity " << polarityOn;
      // The total counts both signs of each magnitude, 0 and -0 included: 2 * (1065353216 + 1) =
      // 2130706434 floats.
      std::printf("exponent %g, polarity %s: %lld of %lld floats differ\n", double(exponent),
                  polarityOn ? "on" : "off", wrong, 2 * ((long long)one + 1));
    }
}

}  // namespace
