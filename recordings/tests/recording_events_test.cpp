#include "recordings/recording_events.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <utility>

#include "recordings/cnt_events.h"

namespace {

const std::string dataDir = VESKAN_SOURCE_DIR "/recordings/tests/data/";

// events_expected.txt: the events MNE finds in each fixture (make_events.py).
std::map<std::string, std::vector<std::pair<std::int64_t, std::int32_t>>> expectedEvents() {
  std::map<std::string, std::vector<std::pair<std::int64_t, std::int32_t>>> all;
  std::ifstream in(dataDir + "events_expected.txt");
  std::string line, file;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "FILE") words >> file;
    if (key == "ERP") break;
    std::int64_t frame = 0;
    std::int32_t code = 0;
    if (key == "EVENT" && words >> frame >> code) all[file].emplace_back(frame, code);
  }
  return all;
}

TEST(RecordingEvents, SameOnsetsAndCodesAsMne) {
  const auto expected = expectedEvents();
  // events_plus.gdf and onsets.gdf (tables of mode 7 and 5) against MNE's
  // reading of the EDF+ files save2gdf converted them from.
  ASSERT_EQ(expected.size(), 8u);
  for (const auto& [name, events] : expected) {
    SCOPED_TRACE(name);
    std::vector<RecordingEvent> got;
    double rate = 0;
    std::string cause;
    ASSERT_EQ(recordingEventsOfFile(dataDir + name, got, rate, cause), RecordingStatus::ok) << cause;
    ASSERT_EQ(got.size(), events.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].frame, events[k].first) << k;
      EXPECT_EQ(got[k].code, events[k].second) << k;
    }
  }
}

TEST(RecordingEvents, GdfEventTableKeepsItsCodes) {
  // events.gdf is events.bdf through save2gdf: the Status codes in GDF's table.
  std::vector<RecordingEvent> gdf, bdf;
  double rate = 0;
  std::string cause;
  ASSERT_EQ(recordingEventsOfFile(dataDir + "events.gdf", gdf, rate, cause), RecordingStatus::ok) << cause;
  ASSERT_EQ(recordingEventsOfFile(dataDir + "events.bdf", bdf, rate, cause), RecordingStatus::ok) << cause;
  ASSERT_EQ(gdf.size(), bdf.size());
  for (std::size_t k = 0; k < gdf.size(); ++k) {
    EXPECT_EQ(gdf[k].frame, bdf[k].frame) << k;
    EXPECT_EQ(gdf[k].code, bdf[k].code) << k;
  }
}

// markers.gdf is events.vhdr through save2gdf, a table of mode 7: the
// markers' onsets as MNE reads them from the BrainVision file, and the
// library's own descriptions and codes of what the table holds.
TEST(RecordingEvents, GdfTableOfBrainVisionMarkers) {
  std::vector<RecordingEvent> got;
  double rate = 0;
  std::string cause;
  ASSERT_EQ(recordingEventsOfFile(dataDir + "markers.gdf", got, rate, cause), RecordingStatus::ok) << cause;
  const auto mne = expectedEvents().at("events.vhdr");
  ASSERT_EQ(got.size(), mne.size());
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].frame, mne[k].first) << k;
    EXPECT_EQ(got[k].duration, 1) << k;  // each marker's one sample, from the table's duration column
  }
  EXPECT_EQ(got[0].code, 0x7ffe);  // the library's code of a new segment
  const std::pair<std::size_t, const char*> texts[] = {{1, "S  1"}, {2, "R255"}, {3, "S  2"}, {4, "eyes open"}};
  for (const auto& [k, text] : texts) EXPECT_EQ(got[k].description, text) << k;
  EXPECT_EQ(got[1].code, got[5].code);
  EXPECT_NE(got[1].code, got[3].code);
}

TEST(RecordingEvents, DescriptionsAndDurations) {
  std::vector<RecordingEvent> got;
  double rate = 0;
  std::string cause;
  ASSERT_EQ(recordingEventsOfFile(dataDir + "events_plus.edf", got, rate, cause), RecordingStatus::ok) << cause;
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].description, "stim/B");
  EXPECT_EQ(got[1].description, "stim/A");
  EXPECT_EQ(got[1].duration, 64);  // 0.5 s at 128 Hz
  // The same from a GDF table with durations (mode 7), and none without (mode 5).
  for (const auto& [name, duration] : {std::pair{"events_plus.gdf", 64}, std::pair{"onsets.gdf", 0}}) {
    ASSERT_EQ(recordingEventsOfFile(dataDir + name, got, rate, cause), RecordingStatus::ok) << cause;
    ASSERT_EQ(got.size(), 5u) << name;
    EXPECT_EQ(got[0].description, "stim/B") << name;
    EXPECT_EQ(got[1].description, "stim/A") << name;
    EXPECT_EQ(got[1].duration, duration) << name;
  }
  ASSERT_EQ(recordingEventsOfFile(dataDir + "events.vhdr", got, rate, cause), RecordingStatus::ok) << cause;
  EXPECT_EQ(got[1].description, "Stimulus/S  1");
  EXPECT_EQ(got[4].description, "Comment/eyes open");
  // A CNT entry's description is its stimulus type, its latency (s) the duration.
  ASSERT_EQ(recordingEventsOfFile(dataDir + "events.cnt", got, rate, cause), RecordingStatus::ok) << cause;
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(got[2].description, "10");
  EXPECT_EQ(got[7].duration, 32);
  // A recording without markers has no events, and that is no failure.
  ASSERT_EQ(recordingEventsOfFile(dataDir + "plain.gdf", got, rate, cause), RecordingStatus::ok) << cause;
  EXPECT_TRUE(got.empty());
}

TEST(RecordingEvents, BrainVisionCodesAsMne) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"Stimulus/S  1", 1},   {"Stimulus/S 12", 12},    {"Stimulus/S255", 255}, {"Response/R  3", 1003},
      {"Response/R255", 1255}, {"Optic/O  2", 2002},    {"Event/  7", 7},       {"New Segment/", 99999},
      {"SyncStatus/Sync On", 99998}, {"Comment/a", 10001}, {"Comment/b", 10002}, {"Stimulus/Sx 1", 10003},
  };
  std::vector<RecordingEvent> events;
  // In reverse: the numbers follow the sorted descriptions, not the order of appearance.
  for (auto k = std::size(cases); k-- > 0;) events.push_back(RecordingEvent{0, 0, 0, cases[k].first});
  events.push_back(RecordingEvent{0, 0, 0, "Bad/x"});
  annotationCodes(events, true);
  ASSERT_EQ(events.size(), std::size(cases));
  for (std::size_t k = 0; k < events.size(); ++k)
    EXPECT_EQ(events[k].code, cases[std::size(cases) - 1 - k].second) << events[k].description;
}

// Entries of a CNT event table as the file would hold them, for 2 channels
// (samples from byte 1050, 4 bytes a frame) of 100 frames at 100 Hz.
std::string cntEntry(int type, std::uint16_t stim, std::int32_t offset, float latency) {
  std::string entry(type == 1 ? 8 : 19, '\0');
  std::memcpy(entry.data(), &stim, 2);
  std::memcpy(entry.data() + 4, &offset, 4);
  if (type != 1) std::memcpy(entry.data() + 12, &latency, 4);
  return entry;
}

TEST(RecordingEvents, CntTableEntries) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    int type;
    std::string table;
    std::int64_t frame, duration;  // of the one event kept; -1: none kept
  };
  const Case cases[] = {
      {2, cntEntry(2, 4, 1050 + 4 * 11, 0.5f), 10, 50},   // one before the sample the offset names
      {2, cntEntry(2, 4, 1050 + 4 * 11 + 3, 0), 10, 0},  // inside a sample: that sample's
      {1, cntEntry(1, 4, 1050 + 4 * 100, 0), 99, 0},     // the last frame
      {3, cntEntry(3, 4, 274, 0), 10, 0},                 // in samples, the header taken off them too
      {2, cntEntry(2, 4, 1050, 0), -1, 0},                // before the first frame
      {2, cntEntry(2, 4, 1050 + 4 * 101, 0), -1, 0},      // after the last
      {2, cntEntry(2, 4, -2147483647 - 1, 0), -1, 0},
      {2, cntEntry(2, 4, 1054, nan), 0, 0},               // a latency that is no number: no duration
      {2, cntEntry(2, 4, 1054, 1e30f), 0, 100},           // one beyond the recording: to its end
      {2, cntEntry(2, 4, 1054, -1), 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<RecordingEvent> events;
    std::string cause;
    ASSERT_TRUE(cntEventEntries(c.table, c.type, 2, 100, 100, events, cause)) << cause;
    ASSERT_EQ(events.size(), c.frame < 0 ? 0u : 1u) << &c - cases;
    if (c.frame < 0) continue;
    EXPECT_EQ(events[0].frame, c.frame) << &c - cases;
    EXPECT_EQ(events[0].duration, c.duration) << &c - cases;
    EXPECT_EQ(events[0].description, "4");
  }
  std::vector<RecordingEvent> events;
  std::string cause;
  EXPECT_FALSE(cntEventEntries(cntEntry(2, 1, 1054, 0) + "x", 2, 2, 100, 100, events, cause));
  EXPECT_EQ(cause, "the event table's 20 bytes are no whole number of 19-byte entries");
  EXPECT_FALSE(cntEventEntries("", 4, 2, 100, 100, events, cause));
  EXPECT_EQ(cause, "the event table is of type 4, not 1, 2 or 3");
}

TEST(RecordingEvents, MarkerFileLines) {
  const std::string text =
      "Brain Vision Data Exchange Marker File, Version 1.0\r\n[Common Infos]\r\nMk1=Not,a,9,1,0\r\n"
      "[Marker Infos]\r\n; comment\r\nMk1=Stimulus,S  1,1,1,0\r\nMk2=Comment,a\\1b,20,x,0,20200101\r\n";
  std::vector<RecordingEvent> events;
  std::string cause;
  ASSERT_TRUE(brainVisionMarkers(text, events, cause)) << cause;
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].frame, 0);
  EXPECT_EQ(events[0].duration, 1);
  EXPECT_EQ(events[1].frame, 19);
  EXPECT_EQ(events[1].duration, 0);
  EXPECT_EQ(events[1].description, "Comment/a,b");
  for (const char* bad : {"[Marker Infos]\nMk1=Stimulus,S  1,0,1,0\n", "[Marker Infos]\nMk1=Stimulus,S  1\n",
                          "[Marker Infos]\nMk1=Stimulus,S  1,-4,1,0\n",
                          "[Marker Infos]\nMk1=Stimulus,S  1,99999999999999999999,1,0\n"}) {
    events.clear();
    EXPECT_FALSE(brainVisionMarkers(bad, events, cause)) << bad;
    EXPECT_NE(cause.find("line 2"), std::string::npos) << cause;
  }
}

}  // namespace
