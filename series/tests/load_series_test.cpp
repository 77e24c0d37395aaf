// The loading of two data sets from text files: how many frames, which
// failure, and what it says.
#include "series/load_series.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "montage/montage_file.h"
#include "testsupport/test_files.h"

namespace {

// The words batch mode and the form use.
const PreparationNames commandLineNames{"--high-pass", "--low-pass", "--rate", "--demean", "--exclude=", ",", ""};

// Holds copies of what a load gave, because load releases the LoadedSeries themselves before it
// returns.
struct Loaded {
  SeriesLoad result = SeriesLoad::noMemory;
  SeriesFailure failure;
  int frames = -1, frames2 = -1;
  std::vector<float> series1, series2;
  std::vector<std::string> leftOut1, leftOut2;
};

using Limit = std::optional<std::int64_t>;

Loaded load(const std::string& text1, const std::string& text2, std::array<Limit, 2> limits, const Montage& montage,
            SeriesOptions::Reading reading) {
  TemporaryDirectory dir;
  const std::array<SeriesSource, 2> sources{SeriesSource{dir.write("a.asc", text1), {}, limits[0]},
                                            SeriesSource{dir.write("b.asc", text2), {}, limits[1]}};
  std::array<LoadedSeries, 2> loaded;
  Loaded out;
  out.result = loadSeries(sources, montage, {reading, false, 0, true, {}, commandLineNames}, loaded, out.failure);
  const MapSeries &s1 = loaded[0].series, &s2 = loaded[1].series;
  out.frames = s1.frames;
  out.frames2 = s2.frames;
  if (s1.values) out.series1.assign(s1.values, s1.values + std::size_t(s1.frames) * std::size_t(s1.channels));
  if (s2.values) out.series2.assign(s2.values, s2.values + std::size_t(s2.frames) * std::size_t(s2.channels));
  out.leftOut1 = loaded[0].leftOut;
  out.leftOut2 = loaded[1].leftOut;
  return out;
}

// Both files together, as the screen reads them.
Loaded load(const std::string& text1, const std::string& text2, Limit limit, const Montage& montage) {
  return load(text1, text2, {limit, limit}, montage, SeriesOptions::Reading::lockstep);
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
  // Each expected count is the smallest of the two file lengths and the limit: 10, 7 and 20 give
  // 7. The shorter file is tried on either side, so neither may be favoured.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames1 << " and " << c.frames2 << " frames, " << c.requested << " asked");
    const Loaded got = load(testFrameText(c.frames1, 4, 1), testFrameText(c.frames2, 4, 2), c.requested, m);
    EXPECT_EQ(got.result, SeriesLoad::ok);
    EXPECT_EQ(got.frames, c.expected);
  }
}

TEST(Loading, AFailureNamesItsFileAndSaysWhere) {
  const Montage m = testMontage(4);
  // File 2 stops after the second value of frame 7.
  const std::string ten = testFrameText(10, 4, 1), shortText = testFrameText(7, 4, 2) + "71 72";
  const struct {
    std::string text1, text2;
    SeriesLoad kind;
    int file;
    std::string interactive;
  } cases[] = {
      {ten, shortText, SeriesLoad::insideFrame, 2, "the file ends inside frame 7 (from 0) after 2 values, line 1"},
      {shortText, ten, SeriesLoad::insideFrame, 1, "the file ends inside frame 7 (from 0) after 2 values, line 1"},
      {testFrameText(3, 4, 1) + "\n1 2 x 4", ten, SeriesLoad::insideFrame, 1,
       "'x' is not a number, in frame 3 (from 0) after 2 values, line 2"},
      // Without one frame the file that ran out is named; the screen's words
      // name the word that stopped it.
      {"", ten, SeriesLoad::noFrame, 1, "not one complete frame from the start"},
      {"abc", ten, SeriesLoad::noFrame, 1, "'abc' is not a number, in frame 0 (from 0) after 0 values, line 1"},
      {ten, "", SeriesLoad::noFrame, 2, "not one complete frame from the start"},
      {"", "", SeriesLoad::noFrame, 1, "not one complete frame from the start"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.interactive);
    const Loaded got = load(c.text1, c.text2, 10, m);
    EXPECT_EQ(got.result, c.kind);
    EXPECT_EQ(got.failure.file, c.file);
    EXPECT_EQ(describeSeriesFailure(got.failure, commandLineNames), c.interactive);
    EXPECT_EQ(got.frames, 0) << "a failed load keeps no series";
  }
  // A word at a frame boundary ends the frames there.
  const Loaded boundary = load(testFrameText(3, 4, 1) + "end of data", ten, 10, m);
  EXPECT_EQ(boundary.result, SeriesLoad::ok);
  EXPECT_EQ(boundary.frames, 3);
}

TEST(Loading, EachFileAloneTakesItsOwnLimitAndSaysWhatItLeftOut) {
  const Montage m = testMontage(3);
  // File 1 is cut at its limit of 4 out of 10 frames, while file 2, without a limit, runs to its
  // own end at 6. Neither length affects the other in this reading.
  const Loaded alone =
      load(testFrameText(10, 3, 1), testFrameText(6, 3, 2), {4, std::nullopt}, m, SeriesOptions::Reading::eachAlone);
  ASSERT_EQ(alone.result, SeriesLoad::ok);
  EXPECT_EQ(alone.frames, 4);
  EXPECT_EQ(alone.frames2, 6);
  EXPECT_EQ(alone.leftOut1, std::vector<std::string>{"the frames from 4 on: beyond the frame limit"});
  EXPECT_TRUE(alone.leftOut2.empty());
  // The same texts in lockstep: file 2 ends after frame 5, so file 1 loses frames 6 to 9, and the
  // reason given is the other file rather than a limit.
  const Loaded lockstep = load(testFrameText(10, 3, 1), testFrameText(6, 3, 2), std::nullopt, m);
  ASSERT_EQ(lockstep.result, SeriesLoad::ok);
  EXPECT_EQ(lockstep.frames, 6);
  EXPECT_EQ(lockstep.frames2, 6);
  EXPECT_EQ(lockstep.leftOut1, std::vector<std::string>{"the frames from 6 on: the other file ends there"});
  // A limit below one frame reads nothing.
  EXPECT_EQ(load(testFrameText(2, 3, 1), testFrameText(2, 3, 1), 0, m).result, SeriesLoad::nothingToRead);
}

// Each file read on its own runs beside the other: file 1's failure is the
// one named when both fail, file 2's when only it does, and both series are
// whole when neither does.
TEST(Loading, EachFileAloneNamesTheFirstFailingFileAsInTurn) {
  const Montage m = testMontage(3);
  // Both files without a limit, so that whatever ends a reading lies in the text itself.
  const auto alone = [&](const std::string& a, const std::string& b) {
    return load(a, b, {std::nullopt, std::nullopt}, m, SeriesOptions::Reading::eachAlone);
  };
  // The two extra values of cut are the start of frame 300, which needs three.
  const std::string good = testFrameText(400, 3, 1), cut = testFrameText(300, 3, 2) + "7 8";
  // Both files are broken, file 1 in frame 5 and file 2 in frame 300. The choice between them goes
  // by file number, not by which reading happens to finish first.
  const Loaded both = alone(testFrameText(5, 3, 1) + "1", cut);
  EXPECT_EQ(both.result, SeriesLoad::insideFrame);
  EXPECT_EQ(both.failure.file, 1);
  const Loaded second = alone(good, cut);
  EXPECT_EQ(second.result, SeriesLoad::insideFrame);
  EXPECT_EQ(second.failure.file, 2);
  // The place of the stop is that of the failing file, although file 1 was read whole to 400
  // frames.
  EXPECT_EQ(second.failure.stop.frame, 300);
  const Loaded none = alone(good, testFrameText(300, 3, 2));
  ASSERT_EQ(none.result, SeriesLoad::ok);
  EXPECT_EQ(none.frames, 400);
  EXPECT_EQ(none.frames2, 300);
  // 300 frames of 3 channels; the longer file 1 has not cut or stretched the series of file 2.
  EXPECT_EQ(none.series2.size(), 900u);
}

// File 2 of a lockstep load is parsed ahead of file 1, thousands of values
// at a time: what is loaded, what is said to be left out and where a file
// stops are still those of reading the two value by value together.
TEST(Loading, LockstepFarBeyondTheReadAheadIsAsValueByValue) {
  const Montage m = testMontage(4);
  const std::string long1 = testFrameText(6000, 4, 1), long2 = testFrameText(6000, 4, 2);
  const struct {
    std::string text1, text2;
    SeriesLoad kind;
    int frames;
    std::vector<std::string> leftOut1, leftOut2;
    std::string failure;
  } cases[] = {
      {long1, long2, SeriesLoad::ok, 6000, {}, {}, ""},
      {long1, long2 + " \n\n ", SeriesLoad::ok, 6000, {}, {}, ""},
      {long1, long2 + "end of data", SeriesLoad::ok, 6000, {}, {"the frames from 6000 on: the other file ends there"}, ""},
      {testFrameText(5000, 4, 1), long2, SeriesLoad::ok, 5000, {}, {"the frames from 5000 on: the other file ends there"}, ""},
      {testFrameText(20, 4, 1), long2, SeriesLoad::ok, 20, {}, {"the frames from 20 on: the other file ends there"}, ""},
      {long1, testFrameText(5000, 4, 2), SeriesLoad::ok, 5000, {"the frames from 5000 on: the other file ends there"}, {}, ""},
      {long1, testFrameText(4999, 4, 2) + "1 2 x", SeriesLoad::insideFrame, 0, {}, {},
       "'x' is not a number, in frame 4999 (from 0) after 2 values, line 1"},
      {testFrameText(4999, 4, 1) + "1 2", long2, SeriesLoad::insideFrame, 0, {}, {},
       "the file ends inside frame 4999 (from 0) after 2 values, line 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " " << c.failure);
    const Loaded got = load(c.text1, c.text2, std::nullopt, m);
    ASSERT_EQ(got.result, c.kind);
    EXPECT_EQ(got.frames, c.frames);
    EXPECT_EQ(got.leftOut1, c.leftOut1);
    EXPECT_EQ(got.leftOut2, c.leftOut2);
    if (c.kind != SeriesLoad::ok) {
      EXPECT_EQ(describeSeriesFailure(got.failure, commandLineNames), c.failure);
    }
  }
  // With a frame limit, both stop there; file 2 read ahead is still said to go on.
  const Loaded limited = load(long1, long2, 3000, m);
  ASSERT_EQ(limited.result, SeriesLoad::ok);
  EXPECT_EQ(limited.frames2, 3000);
  EXPECT_EQ(limited.leftOut2, std::vector<std::string>{"the frames from 3000 on: beyond the frame limit"});
  const Loaded exact = load(long1, long2, 6000, m);
  EXPECT_TRUE(exact.leftOut2.empty());
  // The values are file 2's, in order.
  const Loaded whole = load(long1, long2, std::nullopt, m);
  const Loaded alone = load(long1, long2, {std::nullopt, std::nullopt}, m, SeriesOptions::Reading::eachAlone);
  EXPECT_EQ(whole.series2, alone.series2);
}

TEST(Loading, LineStructureCarriesNoMeaning) {
  // Channel 3 is excluded, but its value still has its place in every frame of the text, so each
  // frame takes five values.
  const Montage m = testMontage(5, {3});
  const Loaded perLine = load(testFrameText(6, 5, 1, "\n"), testFrameText(6, 5, 2, "\n"), 6, m);
  // One separator is a blank and the other a tab, so the two files also differ from each other.
  // Only the sequence of numbers may count, and both series must equal those of the newline
  // version exactly.
  const Loaded oneLine = load(testFrameText(6, 5, 1, " "), testFrameText(6, 5, 2, "\t"), 6, m);
  EXPECT_EQ(perLine.result, SeriesLoad::ok);
  EXPECT_EQ(perLine.frames, 6);
  EXPECT_EQ(perLine.series1, oneLine.series1);
  EXPECT_EQ(perLine.series2, oneLine.series2);
}

TEST(Loading, EveryLoadedMapIsNormalisedAndExcludedChannelsKeepTheirValues) {
  const Montage m = testMontage(3, {1});
  const Loaded got = load(testFrameText(4, 3, 0), testFrameText(4, 3, 1), 4, m);
  // Must hold before the loops below, which index 4 frames of 3 values through a plain pointer.
  ASSERT_EQ(got.frames, 4);
  for (const std::vector<float>* s : {&got.series1, &got.series2}) {
    for (int f = 0; f < 4; ++f) {
      const float* map = s->data() + f * 3;
      // Two channels are used, 0 and 2, so a sum of squares of 2 means a mean square of 1. The
      // excluded channel is left out of both the sum and the count.
      EXPECT_NEAR(map[0] * map[0] + map[2] * map[2], 2.0f, 1e-5f);
      // Compared exactly, unlike the sum above: scaling the excluded channel along with the map
      // would change it. The last argument is the one its file was written with, 0 or 1.
      EXPECT_EQ(map[1], testFrameValue(f, 1, s == &got.series1 ? 0 : 1));
    }
  }
}

TEST(Loading, OneFileAloneAsEachAloneReadsItScaledOrAsTheFileGivesIt) {
  const Montage m = testMontage(3, {1});
  const Loaded pair =
      load(testFrameText(5, 3, 0), testFrameText(5, 3, 1), {4, std::nullopt}, m, SeriesOptions::Reading::eachAlone);
  TemporaryDirectory dir;
  const SeriesSource source{dir.write("a.asc", testFrameText(5, 3, 0)), {}, 4};
  std::vector<float> raw;
  for (int i = 0; i < 12; ++i) raw.push_back(testFrameValue(i / 3, i % 3, 0));
  for (const bool scaled : {true, false}) {
    LoadedSeries one;
    SeriesFailure failure;
    ASSERT_EQ(loadOneSeries(source, m, {SeriesOptions::Reading::eachAlone, false, 0, scaled, {}, commandLineNames}, one, failure),
              SeriesLoad::ok);
    ASSERT_EQ(one.series.frames, 4);
    EXPECT_EQ(std::vector<float>(one.series.values, one.series.values + 12), scaled ? pair.series1 : raw);
    EXPECT_EQ(one.leftOut, std::vector<std::string>{"the frames from 4 on: beyond the frame limit"});
    one = LoadedSeries{};
  }
  LoadedSeries none;
  SeriesFailure failure;
  EXPECT_EQ(loadOneSeries({dir.write("short.asc", "1 2 3 4"), {}, std::nullopt}, m, {}, none, failure),
            SeriesLoad::insideFrame);
  EXPECT_EQ(failure.file, 1);
  EXPECT_EQ(none.series.values, nullptr);
  EXPECT_EQ(loadOneSeries({dir.write("empty.asc", " \n"), {}, std::nullopt}, m, {}, none, failure),
            SeriesLoad::noFrame);
}

TEST(Loading, ARecordingBringsItsRateLabelsAndStart) {
  const std::string examples = std::string(VESKAN_SOURCE_DIR) + "/examples/";
  Montage montage;
  int systemError = 0;
  std::string cause;
  ASSERT_EQ(readMontage(examples + "1020.loc", montage, systemError, cause), MontageRead::ok);
  FrameStart oneSecond;
  std::string error;
  ASSERT_TRUE(parseFrameStart("1s", oneSecond, error)) << error;
  const std::array<SeriesSource, 2> sources{SeriesSource{examples + "rest.edf", oneSecond, std::nullopt},
                                            SeriesSource{examples + "rest1.asc", {}, 10}};
  std::array<LoadedSeries, 2> loaded;
  SeriesFailure failure;
  ASSERT_EQ(loadSeries(sources, montage, {SeriesOptions::Reading::eachAlone, false, 0, true, {}, commandLineNames}, loaded, failure), SeriesLoad::ok)
      << describeSeriesFailure(failure, commandLineNames);
  const LoadedSeries &recording = loaded[0], &text = loaded[1];
  ASSERT_TRUE(recording.samplingRate);
  EXPECT_EQ(recording.firstFrame, std::int64_t(*recording.samplingRate));
  ASSERT_EQ(recording.labels.size(), std::size_t(montage.channelCount));
  for (const int c : montage.usedChannels) EXPECT_FALSE(recording.labels[std::size_t(c)].empty()) << c;
  EXPECT_TRUE(recording.leftOut.empty());
  EXPECT_FALSE(text.samplingRate);
  EXPECT_TRUE(text.labels.empty());
  EXPECT_EQ(text.series.frames, 10);
  EXPECT_EQ(text.leftOut, std::vector<std::string>{"the frames from 10 on: beyond the frame limit"});
}

// Each opening of a recording starts its reader's process: a caller that has
// opened one already (to learn its channels) hands that opening to the load,
// which reads it from there.  Here the file named holds only the head of the
// recording, which cannot be opened, so the load succeeds only by the opening
// handed in.
TEST(Loading, ARecordingOpenedAlreadyIsReadFromThatOpening) {
  TemporaryDirectory dir;
  const std::string examples = std::string(VESKAN_SOURCE_DIR) + "/examples/";
  std::ifstream whole(examples + "rest.edf", std::ios::binary);
  std::string head(256, '\0');
  whole.read(head.data(), 256);
  const std::string headOnly = dir.write("head.edf", head);
  Montage montage;
  int systemError = 0;
  std::string montageCause;
  ASSERT_EQ(readMontage(examples + "1020.loc", montage, systemError, montageCause), MontageRead::ok);
  const SeriesOptions options{SeriesOptions::Reading::eachAlone, false, 0, false, {}, commandLineNames};
  LoadedSeries direct, handed;
  SeriesFailure failure;
  ASSERT_EQ(loadOneSeries({examples + "rest.edf", {}, 20}, montage, options, direct, failure), SeriesLoad::ok);
  EXPECT_EQ(loadOneSeries({headOnly, {}, 20}, montage, options, handed, failure), SeriesLoad::cannotRead);
  Recording recording;
  std::string cause;
  ASSERT_EQ(recordingOpen(examples + "rest.edf", recording, cause), RecordingStatus::ok) << cause;
  ASSERT_EQ(loadOneSeries({headOnly, {}, 20}, montage, options, handed, failure, {}, &recording), SeriesLoad::ok)
      << describeSeriesFailure(failure, commandLineNames);
  ASSERT_EQ(handed.series.frames, direct.series.frames);
  const std::size_t count = std::size_t(direct.series.frames) * std::size_t(direct.series.channels);
  EXPECT_TRUE(std::equal(direct.series.values, direct.series.values + count, handed.series.values));
  EXPECT_EQ(handed.samplingRate, direct.samplingRate);
}

// Counts through /proc, so it needs Linux. The iterator holds a descriptor of its own while it
// counts, which adds the same one to each result; only differences between two calls mean
// something.
int openDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// A .npy array of frames x channels float32 values, little-endian, C order.
std::string npyText(int frames, int channels) {
  std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': (" + std::to_string(frames) + ", " +
                       std::to_string(channels) + "), }";
  // Pads so that the 10 bytes before the header, the header and its newline end on a multiple of
  // 64. A dictionary of 60 characters makes 71 with them, gets 57 blanks and ends at 128; one that
  // already fits gets a further 64.
  header.append(64 - (10 + header.size() + 1) % 64, ' ');
  header += '\n';
  std::string text = "\x93NUMPY\x01";
  // The minor version, added on its own because a zero inside the literal would end it as a C
  // string.
  text += '\0';
  // The header's length in two bytes, low byte first, counting the blanks and the newline: 118 for
  // the dictionary of 60 characters.
  text += char(header.size() & 0xFF);
  text += char(header.size() >> 8);
  text += header;
  // Frames outside and channels inside make the C order the header declares.
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) {
      const float value = testFrameValue(f, c, 3);
      // Copies the float as the machine holds it, which matches the declared '<f4' on a
      // little-endian machine.
      text.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
  return text;
}

// A stop asked for at the first look: every reader gives up at once, keeps
// nothing, and leaves no descriptor and no process of the recording's reader.
TEST(Loading, AStopEndsEveryKindOfReadingAndKeepsNothing) {
  TemporaryDirectory dir;
  const std::string examples = std::string(VESKAN_SOURCE_DIR) + "/examples/";
  Montage montage;
  int systemError = 0;
  std::string cause;
  ASSERT_EQ(readMontage(examples + "1020.loc", montage, systemError, cause), MontageRead::ok);
  const int channels = montage.channelCount;
  // Larger than one look at the stop request in values, in bytes of an array.
  const std::string text = dir.write("long.asc", testFrameText(20000, channels, 1));
  const std::string npy = dir.write("long.npy", npyText(20000, channels));
  const std::string shortText = dir.write("short.asc", testFrameText(300, channels, 2));
  const std::string recording = examples + "rest.edf";
  SeriesPreparation filtered;
  filtered.band.lowPassHz = 30;
  filtered.rateHz = 250;
  const auto lockstep = SeriesOptions::Reading::lockstep, eachAlone = SeriesOptions::Reading::eachAlone;
  struct Case {
    const char* what;
    std::string file1, file2;
    SeriesOptions::Reading reading;
    SeriesPreparation preparation;
    FrameStart start1{};
  } cases[] = {
      {"a text file", text, text, lockstep, {}},
      {"a .npy array", npy, shortText, lockstep, {}},
      {"a recording", recording, shortText, lockstep, {}},
      {"file 2 on a thread of its own", shortText, text, eachAlone, {}},
      {"the filter of a short file", shortText, shortText, lockstep, filtered},
      {"the way to a start far into a text file", text, shortText, lockstep, {}, {FrameStart::frame, 19000}},
  };
  const int descriptorsBefore = openDescriptors();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int asked = 0;
    const SeriesStop stop{[&asked] {
      ++asked;
      return true;
    }};
    const std::array<SeriesSource, 2> sources{SeriesSource{c.file1, c.start1, std::nullopt},
                                              SeriesSource{c.file2, {}, std::nullopt}};
    std::array<LoadedSeries, 2> loaded;
    SeriesFailure failure;
    SeriesOptions options{c.reading, false, 0, true, c.preparation, commandLineNames};
    EXPECT_EQ(loadSeries(sources, montage, options, loaded, failure, stop), SeriesLoad::stopped);
    EXPECT_EQ(failure.kind, SeriesLoad::stopped);
    EXPECT_EQ(asked, 1) << "asked once, and not again once it said stop";
    for (const LoadedSeries& l : loaded) {
      EXPECT_EQ(l.series.values, nullptr);
      EXPECT_EQ(l.series.frames, 0);
    }
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a process left behind";
    EXPECT_EQ(errno, ECHILD);
    // Without a stop request the same load runs to its end.
    EXPECT_EQ(loadSeries(sources, montage, options, loaded, failure), SeriesLoad::ok)
        << describeSeriesFailure(failure, commandLineNames);
    for (LoadedSeries& l : loaded) l = LoadedSeries{};
  }
  // One file alone stops the same way.
  LoadedSeries one;
  SeriesFailure failure;
  EXPECT_EQ(loadOneSeries({npy, {}, std::nullopt}, montage, {}, one, failure, SeriesStop{[] { return true; }}),
            SeriesLoad::stopped);
  EXPECT_EQ(one.series.values, nullptr);
}

}  // namespace

namespace {
// Every look a load takes at the stop request stops it: with the stop at the
// k-th look, for each k a whole load takes, the load ends there, asks no
// more and keeps nothing.  A filtered recording looks while it reads, filters
// and checks its channels.
TEST(Loading, EveryLookAtTheStopRequestStopsTheLoad) {
  const std::string examples = std::string(VESKAN_SOURCE_DIR) + "/examples/";
  Montage montage;
  int systemError = 0;
  std::string cause;
  ASSERT_EQ(readMontage(examples + "1020.loc", montage, systemError, cause), MontageRead::ok);
  SeriesPreparation filtered;
  filtered.band = {1, 40};
  const SeriesOptions options{SeriesOptions::Reading::lockstep, false, 0, true, filtered, commandLineNames};
  const std::array<SeriesSource, 2> sources{SeriesSource{examples + "rest.edf", {}, std::nullopt},
                                            SeriesSource{examples + "rest.edf", {}, std::nullopt}};
  std::array<LoadedSeries, 2> loaded;
  SeriesFailure failure;
  int looks = 0;
  ASSERT_EQ(loadSeries(sources, montage, options, loaded, failure, SeriesStop{[&looks] { return ++looks, false; }}),
            SeriesLoad::ok);
  ASSERT_GT(looks, 2 * montage.channelCount) << "a look for each channel filtered and checked";
  for (int stopAt = 1; stopAt <= looks; ++stopAt) {
    SCOPED_TRACE(stopAt);
    int asked = 0;
    const SeriesLoad load =
        loadSeries(sources, montage, options, loaded, failure, SeriesStop{[&] { return ++asked == stopAt; }});
    // While the loader waits for the signal library's process it looks every
    // 40 ms, so a slower or faster run (valgrind, a busy machine) takes more
    // or fewer looks than the one counted: a load that never reached the k-th
    // look ends whole.  One that reached it must end right there.
    if (asked < stopAt) {
      EXPECT_EQ(load, SeriesLoad::ok);
      continue;
    }
    EXPECT_EQ(load, SeriesLoad::stopped);
    EXPECT_EQ(asked, stopAt);
    for (const LoadedSeries& l : loaded) EXPECT_EQ(l.series.values, nullptr);
  }
}

// What scaling divided each map by is kept: the scaled map times it is the
// map as prepared, its used channels less their mean under the average
// reference, so the maps figures can give it in the file's unit.
TEST(Loading, EachMapKeepsWhatScalingDividedItBy) {
  Montage m = testMontage(4);
  m.assignment[2] = -1;
  montageFindUsedChannels(m);
  const std::string text = "1 2 99 5\n-3 0 7 3\n0 0 4 0\n";
  TemporaryDirectory dir;
  const std::string name = dir.write("a.asc", text);
  for (const bool average : {false, true}) {
    SCOPED_TRACE(average ? "average reference" : "as recorded");
    LoadedSeries loaded;
    SeriesFailure failure;
    ASSERT_EQ(loadOneSeries({name, {}, {}}, m, {SeriesOptions::Reading::eachAlone, average, 0, true, {}, commandLineNames}, loaded, failure),
              SeriesLoad::ok);
    const MapSeries& s = loaded.series;
    ASSERT_EQ(s.unitScale.size(), 3u);
    EXPECT_EQ(s.unit, MapUnit::file);
    const double raw[3][4] = {{1, 2, 99, 5}, {-3, 0, 7, 3}, {0, 0, 4, 0}};
    for (int f = 0; f < 3; ++f) {
      const double mean = average ? (raw[f][0] + raw[f][1] + raw[f][3]) / 3 : 0;
      for (const int c : m.usedChannels)
        EXPECT_NEAR(double(mapOf(s, f)[c]) * s.unitScale[std::size_t(f)], raw[f][c] - mean, 1e-5) << f << " " << c;
    }
  }
}
}  // namespace

namespace {
// The maps kept as prepared beside the scaled series are what a load without
// the scaling gives on the used channels, to the bit, whatever the reading,
// the filter, the channel means and the average reference; one file alone
// keeps them the same way.  Without the option nothing is kept.
TEST(Loading, TheMapsKeptAsPreparedAreTheUnscaledLoadsToTheBit) {
  const std::string examples = std::string(VESKAN_SOURCE_DIR) + "/examples/";
  Montage montage;
  int systemError = 0;
  std::string cause;
  ASSERT_EQ(readMontage(examples + "1020.loc", montage, systemError, cause), MontageRead::ok);
  montage.assignment[3] = -1;  // a channel left out keeps its place in the series but not in the copy
  montageFindUsedChannels(montage);
  const std::size_t used = montage.usedChannels.size();
  TemporaryDirectory dir;
  const std::string text = dir.write("a.asc", testFrameText(300, montage.channelCount, 3));
  SeriesPreparation filtered, demeaned;
  filtered.band = {1, 40};
  demeaned.demean = true;
  const auto lockstep = SeriesOptions::Reading::lockstep, eachAlone = SeriesOptions::Reading::eachAlone;
  struct Case {
    const char* what;
    std::string file1, file2;
    SeriesOptions::Reading reading;
    SeriesPreparation preparation;
    bool averageReference;
    FrameStart start2{};
  } cases[] = {
      {"a recording and a text file together", examples + "rest.edf", text, lockstep, {}, true},
      {"filtered, each alone, from a start", examples + "rest.edf", examples + "rest.edf", eachAlone, filtered, false,
       {FrameStart::frame, 100}},
      {"the channel means taken off", text, examples + "rest.edf", lockstep, demeaned, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::array<SeriesSource, 2> sources{SeriesSource{c.file1, {}, 250}, SeriesSource{c.file2, c.start2, 200}};
    SeriesOptions options{c.reading, c.averageReference, 2, true, c.preparation, commandLineNames};
    options.keepPrepared = true;
    std::array<LoadedSeries, 2> kept, unscaled;
    SeriesFailure failure;
    ASSERT_EQ(loadSeries(sources, montage, options, kept, failure), SeriesLoad::ok)
        << describeSeriesFailure(failure, commandLineNames);
    options.scaled = false;
    options.keepPrepared = false;
    ASSERT_EQ(loadSeries(sources, montage, options, unscaled, failure), SeriesLoad::ok);
    for (std::size_t i = 0; i < 2; ++i) {
      const MapSeries& series = unscaled[i].series;
      ASSERT_EQ(kept[i].series.frames, series.frames);
      ASSERT_EQ(kept[i].prepared.size(), std::size_t(series.frames) * used);
      EXPECT_TRUE(unscaled[i].prepared.empty());
      std::vector<float> expected;
      for (int f = 0; f < series.frames; ++f)
        for (const int ch : montage.usedChannels) expected.push_back(mapOf(series, f)[ch]);
      EXPECT_EQ(0, std::memcmp(kept[i].prepared.data(), expected.data(), expected.size() * sizeof(float)));
      EXPECT_NE(mapOf(kept[i].series, 0)[montage.usedChannels[0]], expected[0]) << "the series itself is scaled";
    }
  }
  LoadedSeries one, oneUnscaled;
  SeriesFailure failure;
  SeriesOptions options{eachAlone, true, 0, true, filtered, commandLineNames};
  options.keepPrepared = true;
  ASSERT_EQ(loadOneSeries({examples + "rest.edf", {}, 300}, montage, options, one, failure), SeriesLoad::ok);
  options.scaled = false;
  ASSERT_EQ(loadOneSeries({examples + "rest.edf", {}, 300}, montage, options, oneUnscaled, failure), SeriesLoad::ok);
  ASSERT_EQ(one.prepared.size(), std::size_t(300) * used);
  std::vector<float> expected;
  for (int f = 0; f < 300; ++f)
    for (const int ch : montage.usedChannels) expected.push_back(mapOf(oneUnscaled.series, f)[ch]);
  EXPECT_EQ(0, std::memcmp(one.prepared.data(), expected.data(), expected.size() * sizeof(float)));
}
}  // namespace
