// Recordings loaded into series: their frames become the series' values as
// the recording reads them, whichever way the two files are read, with the
// limits and the notes of what was left unread.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recordings/recording.h"
#include "series/load_series.h"

namespace {

const std::string dataDir = VESKAN_SOURCE_DIR "/recordings/tests/data/";
const PreparationNames commandLineNames{"--high-pass", "--low-pass", "--rate", "--demean", "--exclude=", ",", ""};

// frames x 3 channels from firstFrame on, as the recording reads them.
std::vector<float> readDirectly(const std::string& name, std::int64_t firstFrame, std::int64_t frames) {
  Recording recording;
  std::string cause;
  EXPECT_EQ(recordingOpen(dataDir + name, recording, cause), RecordingStatus::ok) << cause;
  std::vector<float> values(std::size_t(frames) * 3);
  EXPECT_EQ(recordingRead(recording, firstFrame, frames, {0, 1, 2}, values.data(), cause), RecordingStatus::ok)
      << cause;
  recordingClose(recording);
  return values;
}

std::vector<std::uint32_t> bitsOf(const float* values, std::size_t count) {
  std::vector<std::uint32_t> bits(count);
  if (count > 0) std::memcpy(bits.data(), values, count * sizeof(float));
  return bits;
}

TEST(RecordingLoad, FramesAsReadLimitsAndNotes) {
  Montage montage;
  montage.channelCount = 3;
  montage.assignment.assign(3, 0);
  montageFindUsedChannels(montage);
  // plain.edf has 200 frames; plain.cnt from frame 50 on, 150.
  const SeriesSource edf{dataDir + "plain.edf", {}, std::nullopt}, cnt{dataDir + "plain.cnt", {FrameStart::frame, 50}, std::nullopt};
  const std::string otherEnds = "the frames from 150 on: the other file ends there";
  using Reading = SeriesOptions::Reading;
  struct Case {
    bool cntFirst;
    Reading reading;
    std::optional<std::int64_t> limit1, limit2;
    int frames1, frames2;
    std::vector<std::string> leftOut1, leftOut2;
  };
  const Case cases[] = {
      {false, Reading::lockstep, {}, {}, 150, 150, {otherEnds}, {}},
      {true, Reading::lockstep, {}, {}, 150, 150, {}, {otherEnds}},
      {false, Reading::lockstep, 100, 100, 100, 100, {}, {}},
      {false, Reading::lockstep, 170, 170, 150, 150, {otherEnds}, {}},
      {false, Reading::eachAlone, {}, {}, 200, 150, {}, {}},
      {true, Reading::eachAlone, 120, {}, 120, 200, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    SeriesSource first = c.cntFirst ? cnt : edf, second = c.cntFirst ? edf : cnt;
    first.frameLimit = c.limit1;
    second.frameLimit = c.limit2;
    std::array<LoadedSeries, 2> loaded;
    SeriesFailure failure;
    ASSERT_EQ(loadSeries({first, second}, montage, {c.reading, false, 0, false, {}, commandLineNames}, loaded, failure),
              SeriesLoad::ok)
        << describeSeriesFailure(failure, commandLineNames);
    EXPECT_EQ(loaded[0].series.frames, c.frames1);
    EXPECT_EQ(loaded[1].series.frames, c.frames2);
    EXPECT_EQ(loaded[0].leftOut, c.leftOut1);
    EXPECT_EQ(loaded[1].leftOut, c.leftOut2);
    const SeriesSource* sources[] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
      const MapSeries& series = loaded[std::size_t(i)].series;
      const bool isCnt = sources[i]->name == cnt.name;
      const std::vector<float> direct = readDirectly(isCnt ? "plain.cnt" : "plain.edf", isCnt ? 50 : 0, series.frames);
      EXPECT_EQ(bitsOf(series.values, direct.size()), bitsOf(direct.data(), direct.size())) << "file " << i + 1;
    }
  }
}

}  // namespace
