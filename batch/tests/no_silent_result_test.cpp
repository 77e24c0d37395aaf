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

// A filter edge so close to 0 Hz that its design is not stable in double
// precision made every value NaN; it is refused with the lowest edge that
// works, for a recording (100 Hz) and for a text file with a rate.
TEST(NoSilentResult, AFilterThatIsNotStableInDoublesIsRefusedWithTheLimit) {
  const fs::path dir = freshDirectory("NoSilentResultFilters");
  fs::copy_file(VESKAN_SOURCE_DIR "/recordings/tests/data/status.bdf", dir / "test.bdf");
  writeFile(dir / "two.loc", "two channels\n//LAYOUT\nCHANNELS 2\nFORMAT 3 x 3\nASSIGN #0 #8\n");
  std::string text;
  for (int f = 0; f < 200; ++f) text += std::to_string(std::sin(0.1 * f)) + " " + std::to_string(f % 7) + "\n";
  writeFile(dir / "t.asc", text);
  const struct {
    std::vector<std::string> options;
    const char* file;
    std::string message;
  } cases[] = {
      {{"--high-pass=1e-7"}, "test.bdf",
       "--high-pass=1e-07 Hz is too close to 0 Hz for a sampling rate of 100 Hz: the lowest edge whose filter is "
       "stable in double precision is 2.3e-07 Hz"},
      {{"--low-pass=1e-7"}, "test.bdf",
       "--low-pass=1e-07 Hz is too close to 0 Hz for a sampling rate of 100 Hz: the lowest edge whose filter is "
       "stable in double precision is 2.3e-07 Hz"},
      {{"--rate=1e300", "--high-pass=1"}, "t.asc",
       "--high-pass=1 Hz is too close to 0 Hz for a sampling rate of 1e+300 Hz: the lowest edge whose filter is "
       "stable in double precision is 2e+291 Hz"},
      {{"--rate=250", "--low-pass=124.9999999"}, "t.asc",
       "--low-pass=124.9999999 Hz is too close to 125 Hz, half the sampling rate of 250 Hz: the highest edge whose "
       "filter is stable in double precision is 124.99999944 Hz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> arguments = {"--batch", "--values=f.csv", "--figure=f.png"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.insert(arguments.end(), {c.file, c.file, "20", "two.loc"});
    const Result r = run(dir, arguments);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "veskan: " + std::string(c.file) + ": ERROR: Reading error: " + c.message + "\n");
    EXPECT_FALSE(fs::exists(dir / "f.csv"));
    EXPECT_FALSE(fs::exists(dir / "f.png"));
  }
  // A step at the float maximum overshoots it: the filtered value is refused, never infinite.
  std::string step;
  for (int f = 0; f < 200; ++f) step += (f < 100 ? "0 1\n" : "3.4e38 1\n");
  writeFile(dir / "step.asc", step);
  const Result over = run(dir, {"--batch", "--values=f.csv", "--rate=100", "--low-pass=10", "step.asc", "step.asc",
                                "20", "two.loc"});
  EXPECT_EQ(over.status, 1);
  EXPECT_EQ(over.err, "veskan: step.asc: ERROR: Reading error: the filtered value of frame 103 (from 0), channel 0 "
                      "is not a finite 32-bit float\n");
  // The edge named works.
  const Result r = run(dir, {"--batch", "--values=f.csv", "--high-pass=2.3e-7", "test.bdf", "test.bdf", "20", "two.loc"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readAll(dir / "f.csv").find("nan"), std::string::npos);
}

// Maps that are all zero have no pattern to correlate: a run of them is an
// error that says why, and the offsets' warning names only a cure that works.
TEST(NoSilentResult, MapsThatAreAllZeroAreAnErrorWithTheirCause) {
  const fs::path dir = freshDirectory("NoSilentResultZeros");
  // plain.edf with a physical minimum and maximum of 0 on each of its 4 signals.
  std::string edf = readAll(VESKAN_SOURCE_DIR "/recordings/tests/data/plain.edf");
  fs::copy_file(VESKAN_SOURCE_DIR "/recordings/tests/data/plain.edf", dir / "plain.edf");
  const std::size_t signals = 4, physical = 256 + signals * (16 + 80 + 8);
  for (std::size_t i = 0; i < 2 * signals; ++i) edf.replace(physical + 8 * i, 8, "0       ");
  writeFile(dir / "zero.edf", edf);
  writeFile(dir / "three.loc", "three channels\n//LAYOUT\nCHANNELS 3\nFORMAT 3 x 3\nASSIGN #0 #4 #8\n");
  writeFile(dir / "one.asc", "1 2 3\n");
  writeFile(dir / "zeros.asc", "0 0 0\n0 0 0\n");
  const std::string all = "ERROR: Reading error: every map is 0 on all the used channels: ";
  const std::string demeanOfOne =
      "--demean takes from each channel its mean over the frames used, and of one frame that is the frame itself";
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"zero.edf", "zero.edf", "10", "three.loc"},
       "veskan: zero.edf: " + all +
           "the recording's values are 0 on every used channel over the frames used (a physical minimum and "
           "maximum of 0 in its header make every sample 0)"},
      {{"--demean", "plain.edf", "plain.edf", "1", "three.loc"}, "veskan: plain.edf: " + all + demeanOfOne},
      {{"--demean", "one.asc", "one.asc", "1", "three.loc"}, "veskan: one.asc: " + all + demeanOfOne},
      {{"zeros.asc", "one.asc", "1", "three.loc"},
       "veskan: zeros.asc: " + all + "the file's values are 0 on every used channel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> arguments = {"--batch", "--values=z.csv"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const Result r = run(dir, arguments);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message + "\n");
    EXPECT_FALSE(fs::exists(dir / "z.csv"));
  }
  // One frame of a recording on its offsets: the filter, which runs over the whole file, is the cure.
  const Result one = run(dir, {"--batch", "--values=z.csv", "plain.edf", "plain.edf", "1", "three.loc"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_NE(one.err.find("dominate the maps; --high-pass=HZ removes them (the filter runs over the whole file; "
                         "--demean of one frame leaves nothing)"),
            std::string::npos)
      << one.err;
}

}  // namespace
