// Runs that once ended with status 0 and a result that meant nothing: frames
// cut short without a word, a matrix of NaN or of zeros.  Each must be an
// error that names its cause.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "batch/tests/batch_run.h"

namespace {
using namespace batchrun;

// The 19 channels of the 10-20 system, as the example montage has them.
const std::string exampleMontage = VESKAN_SOURCE_DIR "/examples/1020.loc";
constexpr int exampleChannels = 19;

// An .npy array of frames x channels, little-endian, C order, of doubles or floats.
std::string npyBytes(const std::vector<double>& values, int channels, bool doubles) {
  std::string dict = std::string("{'descr': '") + (doubles ? "<f8" : "<f4") +
                     "', 'fortran_order': False, 'shape': (" + std::to_string(values.size() / channels) + ", " +
                     std::to_string(channels) + "), }";
  while ((10 + dict.size() + 1) % 64 != 0) dict += ' ';
  dict += '\n';
  std::string bytes = "\x93NUMPY\x01";
  bytes += '\0';
  bytes += char(dict.size() & 0xff);
  bytes += char(dict.size() >> 8);
  bytes += dict;
  for (const double v : values) {
    if (doubles) {
      bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    } else {
      const float f = float(v);
      bytes.append(reinterpret_cast<const char*>(&f), sizeof f);
    }
  }
  return bytes;
}

std::vector<double> smoothFrames(int frames, int channels) {
  std::vector<double> values;
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) values.push_back(std::sin(0.05 * f + 0.7 * c) * 40 + c);
  return values;
}

// A value that is no finite float32 in frame 5 of 400 is an error for an
// array of either type, as a word that is not a number is in a text file.
TEST(NoSilentResult, AnArraysValueThatIsNoFloatIsAnErrorInsideAnyFrame) {
  const fs::path dir = freshDirectory("NoSilentResultArrays");
  const struct {
    const char* what;
    double value;
  } cases[] = {{"nan", std::numeric_limits<double>::quiet_NaN()},
               {"inf", std::numeric_limits<double>::infinity()},
               {"big", 1e300}};
  for (const auto& c : cases) {
    for (const bool doubles : {true, false}) {
      if (!doubles && c.value == 1e300) continue;  // no float32 holds it
      SCOPED_TRACE(std::string(c.what) + (doubles ? " float64" : " float32"));
      std::vector<double> values = smoothFrames(400, exampleChannels);
      values[5 * exampleChannels + 3] = c.value;
      writeFile(dir / "f.npy", npyBytes(values, exampleChannels, doubles));
      const Result r = run(dir, {"--batch", "--values=out.csv", "f.npy", "f.npy", "400", exampleMontage});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "veskan: f.npy: ERROR: Reading error: the value of frame 5 (from 0), channel 3 is not a "
                       "finite 32-bit float\n");
      EXPECT_FALSE(fs::exists(dir / "out.csv"));
    }
  }
}

}  // namespace
