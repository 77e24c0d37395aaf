#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/frontend.h"
#include "platform/frontends/headless/headless.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "test_files.h"
#include "viewer/frame_loading.h"
#include "viewer/viewer.h"

namespace {

// Frame f, channel c of a test file: distinct, non-zero values.
float value(int f, int c, int salt) { return float(1 + f * 10 + c + salt * 1000); }

std::string frameText(int frames, int channels, int salt, const char* separator = " ") {
  std::string text;
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) text += std::to_string(int(value(f, c, salt))) + separator;
  return text;
}

struct Loaded {
  ViewerResult result = ViewerResult::outOfMemory;
  int frames = -1;
  std::vector<float> series1, series2;
};

Loaded load(const std::string& text1, const std::string& text2, int requested, const Montage& montage) {
  TemporaryDirectory dir;
  std::FILE* f1 = std::fopen(dir.write("a.asc", text1).c_str(), "r");
  std::FILE* f2 = std::fopen(dir.write("b.asc", text2).c_str(), "r");
  static FrameReader r1, r2;
  frameReaderStart(r1, f1);
  frameReaderStart(r2, f2);
  MapSeries s1, s2;
  Loaded out;
  EXPECT_TRUE(mapSeriesAllocate(s1, requested, montage.channelCount));
  EXPECT_TRUE(mapSeriesAllocate(s2, requested, montage.channelCount));
  out.result = loadFrames(r1, r2, s1, s2, montage, requested, out.frames);
  const std::size_t n = std::size_t(requested) * std::size_t(montage.channelCount);
  out.series1.assign(s1.values, s1.values + n);
  out.series2.assign(s2.values, s2.values + n);
  mapSeriesRelease(s1);
  mapSeriesRelease(s2);
  std::fclose(f1);
  std::fclose(f2);
  return out;
}

TEST(Loading, FrameCountFollowsTheShorterFile) {
  const Montage m = testMontage(4);
  struct Case {
    int frames1, frames2, requested, expected;
  } cases[] = {
      {10, 10, 20, 10},   // both short
      {10, 7, 20, 7},     // file 2 shorter
      {7, 10, 20, 7},     // file 1 shorter
      {100, 100, 5, 5},   // more than asked for
      {10, 10, 10, 10},   // exactly as asked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames1 << " and " << c.frames2 << " frames, " << c.requested << " asked");
    const Loaded got = load(frameText(c.frames1, 4, 1), frameText(c.frames2, 4, 2), c.requested, m);
    EXPECT_EQ(got.result, ViewerResult::normalEnd);
    EXPECT_EQ(got.frames, c.expected);
  }
}

TEST(Loading, EndInsideAFrameIsAReadingErrorInEitherFile) {
  const Montage m = testMontage(4);
  // File 2 stops after the second value of frame 7.
  std::string shortText = frameText(7, 4, 2) + "71 72";
  EXPECT_EQ(load(frameText(10, 4, 1), shortText, 10, m).result, ViewerResult::file1Failed);
  EXPECT_EQ(load(shortText, frameText(10, 4, 1), 10, m).result, ViewerResult::file1Failed);
  // A word of letters inside a frame, and at a boundary.
  EXPECT_EQ(load(frameText(3, 4, 1) + "1 2 x 4", frameText(10, 4, 2), 10, m).result, ViewerResult::file1Failed);
  const Loaded boundary = load(frameText(3, 4, 1) + "end of data", frameText(10, 4, 2), 10, m);
  EXPECT_EQ(boundary.result, ViewerResult::normalEnd);
  EXPECT_EQ(boundary.frames, 3);
}

TEST(Loading, NoCompleteFrameNamesTheFileThatRanOut) {
  const Montage m = testMontage(4);
  EXPECT_EQ(load("", frameText(5, 4, 2), 5, m).result, ViewerResult::file1Failed);
  EXPECT_EQ(load("abc", frameText(5, 4, 2), 5, m).result, ViewerResult::file1Failed);
  EXPECT_EQ(load(frameText(5, 4, 1), "", 5, m).result, ViewerResult::file2Failed);
  EXPECT_EQ(load("", "", 5, m).result, ViewerResult::file1Failed);
}

TEST(Loading, LineStructureCarriesNoMeaning) {
  const Montage m = testMontage(5, {3});
  const Loaded perLine = load(frameText(6, 5, 1, "\n"), frameText(6, 5, 2, "\n"), 6, m);
  const Loaded oneLine = load(frameText(6, 5, 1, " "), frameText(6, 5, 2, "\t"), 6, m);
  EXPECT_EQ(perLine.result, ViewerResult::normalEnd);
  EXPECT_EQ(perLine.frames, 6);
  EXPECT_EQ(perLine.series1, oneLine.series1);
  EXPECT_EQ(perLine.series2, oneLine.series2);
}

TEST(Loading, EveryLoadedMapIsNormalisedAndExcludedChannelsKeepTheirValues) {
  const Montage m = testMontage(3, {1});
  const Loaded got = load(frameText(4, 3, 0), frameText(4, 3, 1), 4, m);
  ASSERT_EQ(got.frames, 4);
  for (const std::vector<float>* s : {&got.series1, &got.series2}) {
    for (int f = 0; f < 4; ++f) {
      const float* map = s->data() + f * 3;
      EXPECT_NEAR(map[0] * map[0] + map[2] * map[2], 2.0f, 1e-5f);
      EXPECT_EQ(map[1], value(f, 1, s == &got.series1 ? 0 : 1));
    }
  }
}

TEST(Normalise, ScalesUsedChannelsToUnitMeanSquare) {
  // 3 and 4 used, 100 excluded: sum 25, n = 2, rms = sqrt(12.5).
  const Montage m = testMontage(3, {2});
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
  normaliseMap(zeros, testMontage(3, {2}));
  EXPECT_EQ(zeros[0], 0.0f);
  EXPECT_EQ(zeros[1], 0.0f);
  EXPECT_EQ(zeros[2], 5.0f);
  float unused[2] = {3.0f, 4.0f};
  normaliseMap(unused, testMontage(2, {0, 1}));
  EXPECT_EQ(unused[0], 3.0f);
  EXPECT_EQ(unused[1], 4.0f);
}

TEST(Normalise, MapsWhoseFloatSumOverflowsOrUnderflowsAreScaledAllTheSame) {
  // Each map is 3 and 4 times a scale (and an excluded 100): scaled to unit
  // mean square it is 0.8485 and 1.1314 whatever the scale, also where the
  // float sum of squares overflows (1e20, the largest floats) or underflows (1e-25).
  const Montage m = testMontage(3, {2});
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
void plainAverageReference(float* map, const Montage& m) {
  float sum = 0.0f;
  for (const int c : m.usedChannels) sum = sum + map[c];
  const float mean = float(double(sum) / double(m.usedChannels.size()));
  for (const int c : m.usedChannels) map[c] = map[c] - mean;
}

void plainScale(float* map, const Montage& m) {
  float sum = 0.0f;
  for (const int c : m.usedChannels) sum = sum + map[c] * map[c];
  if (sum == 0.0f) return;
  const float rms = float(std::sqrt(double(sum) / double(m.usedChannels.size())));
  for (const int c : m.usedChannels) map[c] = float(double(map[c]) / double(rms));
}

TEST(AverageReference, EachMapLessTheMeanOfItsUsedChannelsToTheBitAndOffChangesNothing) {
  const Montage m = testMontage(4, {2});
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
  const Montage m = testMontage(3);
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
  normaliseMap(unused, testMontage(2, {0, 1}), true);
  EXPECT_EQ(unused[0], 3.0f);
  EXPECT_EQ(unused[1], 4.0f);
  float withInfinity[3] = {1.0f, INFINITY, 2.0f}, plain[3] = {1.0f, INFINITY, 2.0f};
  normaliseMap(withInfinity, m, true);
  normaliseMap(plain, m);
  EXPECT_EQ(std::memcmp(withInfinity, plain, sizeof plain), 0);
}

int openDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// The whole viewer, leaving at once with the key that ends the matrix screen.
struct ViewerRun {
  ViewerResult result;
  std::int16_t frameCount;
  int modeAfter;
};

ViewerRun runViewer(const std::string& name1, const std::string& name2, std::int16_t requested, Montage montage) {
  keyBufferClear();
  keyPushCode(Key::esc);
  std::int16_t frames = requested;
  const ViewerResult result = showCorrelationMatrix(name1, name2, frames, montage, RunSettings{});
  return {result, frames, screenMode()};
}

TEST(Viewer, ResultCodesAndFramesUsed) {
  TemporaryDirectory dir;
  const Montage m = testMontage(4);
  const std::string ten = dir.write("ten.asc", frameText(10, 4, 1));
  const std::string seven = dir.write("seven.asc", frameText(7, 4, 2));
  const std::string broken = dir.write("broken.asc", frameText(7, 4, 2) + "1 2");
  const std::string empty = dir.write("empty.asc", "");
  const std::string missing = (dir.path / "missing.asc").string();
  struct Case {
    std::string name1, name2;
    std::int16_t requested;
    ViewerResult result;
    std::int16_t frameCountAfter;
  } cases[] = {
      {ten, ten, 20, ViewerResult::normalEnd, 10},       {ten, seven, 256, ViewerResult::normalEnd, 7},
      {ten, broken, 256, ViewerResult::file1Failed, 256}, {missing, ten, 20, ViewerResult::file1Failed, 20},
      {ten, missing, 20, ViewerResult::file2Failed, 20},  {empty, ten, 20, ViewerResult::file1Failed, 20},
      {ten, empty, 20, ViewerResult::file2Failed, 20},    {ten, ten, 5, ViewerResult::normalEnd, 5},
  };
  const int descriptorsBefore = openDescriptors();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name1 + " " + c.name2 + " " + std::to_string(c.requested));
    const ViewerRun run = runViewer(c.name1, c.name2, c.requested, m);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.frameCount, c.frameCountAfter);
    EXPECT_EQ(run.modeAfter, startupMode);
  }
  // Every way out closed what it opened.
  EXPECT_EQ(openDescriptors(), descriptorsBefore);
  // Only a run that reached the matrix took its key.
  keyBufferClear();
}

TEST(Viewer, FailedRunsNeverStartGraphics) {
  TemporaryDirectory dir;
  const std::string ten = dir.write("ten.asc", frameText(10, 4, 1));
  const std::string broken = dir.write("broken.asc", frameText(7, 4, 2) + "1 2");
  keyBufferClear();
  keyPushCode(Key::esc);
  std::int16_t frames = 20;
  EXPECT_EQ(showCorrelationMatrix(broken, ten, frames, testMontage(4), RunSettings{}), ViewerResult::file1Failed);
  // The key is still waiting: no matrix screen came up to take it.
  EXPECT_EQ(keyBufferCount(), 1);
  keyBufferClear();
}

// A harness that turns the program's exits into an exception leaves the viewer
// by unwinding, here when the keys run out on the matrix screen.
struct ExitUnwinds {
  int status;
};

TEST(Viewer, ARunLeftByUnwindingReleasesWhatItAcquired) {
  TemporaryDirectory dir;
  const std::string ten = dir.write("ten.asc", frameText(10, 4, 1));
  consoleSetExitHandler([](int status) { throw ExitUnwinds{status}; });
  headlessQuiet(true);
  headlessStart(parseKeyScript("Enter"), dir.path.string());
  keyBufferClear();
  const int descriptorsBefore = openDescriptors();
  int status = -1;
  std::int16_t frames = 10;
  try {
    showCorrelationMatrix(ten, ten, frames, testMontage(4), RunSettings{});
  } catch (const ExitUnwinds& exit) {
    status = exit.status;
  }
  consoleSetExitHandler(nullptr);
  headlessQuiet(false);
  frontEndInstall(nullptr);
  EXPECT_EQ(status, exitScriptEnded);
  EXPECT_EQ(openDescriptors(), descriptorsBefore);
  EXPECT_EQ(screenMode(), startupMode);
}

TEST(Viewer, FramesBeyondTheScreenAreAllRead) {
  TemporaryDirectory dir;
  const std::string many = dir.write("many.asc", frameText(500, 2, 1));
  // The first Esc reaches the overview while it is drawn and stops the drawing.
  keyBufferClear();
  keyPushCode(Key::esc);
  keyPushCode(Key::esc);
  std::int16_t frames = 600;
  EXPECT_EQ(showCorrelationMatrix(many, many, frames, testMontage(2), RunSettings{}), ViewerResult::normalEnd);
  EXPECT_EQ(frames, 500);
}

}  // namespace
