// Arrays loaded into series, whose frames the series takes over as read: the
// frames, the faults and the notes of what was left unread are those of the
// same values written as a text file, a value that is no float where the text
// has a word that is no number, whichever way the two files are read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "series/load_series.h"
#include "testsupport/test_files.h"

namespace {

const PreparationNames commandLineNames{"--high-pass", "--low-pass", "--rate", "--demean", "--exclude=", ",", ""};
constexpr int channels = 3;

// frames x channels of testFrameValue, the value at frame-major index bad
// (if any) replaced: a NaN in the array, a word in the text.
struct Frames {
  int frames = 0;
  int salt = 1;
  int bad = -1;
  bool npy = true;
};

std::string npyOf(const Frames& a) {
  std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': (" + std::to_string(a.frames) + ", " +
                       std::to_string(channels) + "), }";
  header.append(64 - (10 + header.size() + 1) % 64, ' ');
  header += '\n';
  std::string bytes = std::string("\x93NUMPY\x01\x00", 8);
  bytes += char(header.size() & 0xFF);
  bytes += char(header.size() >> 8);
  bytes += header;
  for (int k = 0; k < a.frames * channels; ++k) {
    const float value = k == a.bad ? std::numeric_limits<float>::quiet_NaN() : testFrameValue(k / channels, k % channels, a.salt);
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  return bytes;
}

std::string textOf(const Frames& a) {
  std::string text;
  for (int k = 0; k < a.frames * channels; ++k)
    text += (k == a.bad ? std::string("x") : std::to_string(int(testFrameValue(k / channels, k % channels, a.salt)))) +
            (k % channels == channels - 1 ? "\n" : " ");
  return text;
}

struct Outcome {
  SeriesLoad result = SeriesLoad::ok;
  int failedFile = 0;
  std::int64_t stopFrame = 0;
  int stopValues = 0;
  std::array<std::vector<std::uint32_t>, 2> bits;
  std::array<std::vector<std::string>, 2> leftOut;
  std::string cause;
};

Outcome load(const std::array<Frames, 2>& files, const std::array<std::optional<std::int64_t>, 2>& limits,
             SeriesOptions::Reading reading, bool asText) {
  TemporaryDirectory dir;
  std::array<SeriesSource, 2> sources;
  for (int i = 0; i < 2; ++i) {
    const Frames& f = files[std::size_t(i)];
    const bool npy = f.npy && !asText;
    const std::string name = std::string(i == 0 ? "a" : "b") + (npy ? ".npy" : ".asc");
    sources[std::size_t(i)] = SeriesSource{dir.write(name, npy ? npyOf(f) : textOf(f)), {}, limits[std::size_t(i)]};
  }
  std::array<LoadedSeries, 2> loaded;
  SeriesFailure failure;
  Outcome out;
  out.result = loadSeries(sources, testMontage(channels), {reading, false, 0, false, {}, commandLineNames}, loaded,
                          failure);
  out.failedFile = out.result == SeriesLoad::ok ? 0 : failure.file;
  out.stopFrame = failure.stop.frame;
  out.stopValues = failure.stop.valuesRead;
  out.cause = describeSeriesFailure(failure, commandLineNames);
  for (std::size_t i = 0; i < 2; ++i) {
    const MapSeries& s = loaded[i].series;
    out.bits[i].resize(std::size_t(s.frames) * channels);
    if (s.values) std::memcpy(out.bits[i].data(), s.values, out.bits[i].size() * sizeof(float));
    out.leftOut[i] = loaded[i].leftOut;
  }
  return out;
}

TEST(NpyLoad, AsTheSameValuesInATextFile) {
  using Reading = SeriesOptions::Reading;
  const auto lockstep = Reading::lockstep, eachAlone = Reading::eachAlone;
  struct Case {
    const char* what;
    Frames file1, file2;
    Reading reading;
    std::optional<std::int64_t> limit1{}, limit2{};
    SeriesLoad expected = SeriesLoad::ok;
    // An array is read only up to its limit, as a recording is, and so has no
    // word on the frames beyond it that a text file has.
    bool cutByLimit = false;
  };
  const Case cases[] = {
      {"file 2 shorter", {40}, {25, 2}, lockstep},
      {"file 1 shorter", {25}, {40, 2}, lockstep},
      {"a limit", {40}, {40, 2}, lockstep, 30, 30, SeriesLoad::ok, true},
      {"a limit beyond both", {40}, {40, 2}, lockstep, 50, 50},
      {"no float inside a frame of file 1", {40, 1, 31}, {40, 2}, lockstep, {}, {}, SeriesLoad::insideFrame},
      {"no float inside a frame of file 2", {40}, {40, 2, 32}, lockstep, {}, {}, SeriesLoad::insideFrame},
      {"no float at a frame of file 1", {40, 1, 30}, {40, 2}, lockstep},
      {"no float at a frame of file 2", {40}, {40, 2, 30}, lockstep},
      {"no float beyond the other file's end", {40, 1, 91}, {20, 2}, lockstep},
      {"no float as the first value", {40, 1, 0}, {40, 2}, lockstep, {}, {}, SeriesLoad::noFrame},
      {"an array without frames", {0}, {40, 2}, lockstep, {}, {}, SeriesLoad::noFrame},
      {"an array with a text file", {40}, {25, 2, -1, false}, lockstep},
      {"a text file with an array", {25, 1, -1, false}, {40, 2, 31}, lockstep, {}, {}, SeriesLoad::insideFrame},
      {"each alone, their own limits", {40}, {25, 2}, eachAlone, 30, 20, SeriesLoad::ok, true},
      {"each alone, no float inside a frame", {40, 1, 31}, {20, 2}, eachAlone, {}, {}, SeriesLoad::insideFrame},
      {"each alone, no float at a frame", {40, 1, 30}, {20, 2, 45}, eachAlone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome array = load({c.file1, c.file2}, {c.limit1, c.limit2}, c.reading, false);
    const Outcome text = load({c.file1, c.file2}, {c.limit1, c.limit2}, c.reading, true);
    EXPECT_EQ(array.result, c.expected) << array.cause;
    EXPECT_EQ(array.result, text.result) << array.cause << " | " << text.cause;
    EXPECT_EQ(array.failedFile, text.failedFile);
    if (array.result == SeriesLoad::insideFrame) {
      EXPECT_EQ(array.stopFrame, text.stopFrame);
      EXPECT_EQ(array.stopValues, text.stopValues);
      EXPECT_NE(array.cause.find("is not a finite 32-bit float"), std::string::npos) << array.cause;
    }
    EXPECT_EQ(array.bits, text.bits);
    if (!c.cutByLimit) {
      EXPECT_EQ(array.leftOut, text.leftOut);
    }
  }
}

}  // namespace
