/*
 * Checks how matchChannels fits a montage's labels to a recording's: what it picks, how it fails,
 * and what changes for channels marked unused. A pick is an index into the recording's labels, in
 * montage order, or -1 for none.
 */
#include "recordings/channel_match.h"

#include <gtest/gtest.h>

// The labels cz, FP1 and o1 find Cz, Fp1 and O1 at 2, 0 and 4. A montage without labels takes the
// channels as they lie, so its count must equal the recording's, here 5.
TEST(ChannelMatch, PicksByLabelWithoutCaseOrInFileOrder) {
  const std::vector<std::string> recording = {"Fp1", "Fp2", "Cz", "EOG", "O1"};
  const struct {
    std::vector<std::string> montage;
    int channels;
    std::vector<int> picks;
  } cases[] = {
      {{"cz", "FP1", "o1"}, 3, {2, 0, 4}},
      {{"O1"}, 1, {4}},
      {{}, 5, {0, 1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    std::vector<int> picks;
    std::string cause;
    EXPECT_EQ(matchChannels(c.montage, c.channels, recording, picks, cause), ChannelMatch::ok) << cause;
    EXPECT_EQ(picks, c.picks);
  }
}

// A label is quoted as the montage writes it: Cz, although the recording carries CZ and cz.
TEST(ChannelMatch, FailuresNameTheLabelOrBothCounts) {
  const struct {
    std::vector<std::string> montage;
    int channels;
    std::vector<std::string> recording;
    ChannelMatch result;
    const char* named;
  } cases[] = {
      {{"Fp1", "T7"}, 2, {"Fp1", "Cz"}, ChannelMatch::missingLabel, "T7"},
      {{"Cz", "cz"}, 2, {"Cz", "Fp1"}, ChannelMatch::duplicateLabel, "cz"},
      {{"Cz"}, 1, {"CZ", "Fp1", "cz"}, ChannelMatch::duplicateLabel, "Cz"},
      {{}, 3, {"Fp1", "Cz"}, ChannelMatch::countMismatch, "3 channels and the recording 2"},
      {{"Fp1"}, 2, {"Fp1", "Cz"}, ChannelMatch::countMismatch, "2 channels and 1 labels"},
  };
  for (const auto& c : cases) {
    // Starts with a stale pick, so that a failure which leaves the list untouched is noticed.
    std::vector<int> picks = {7};
    std::string cause;
    EXPECT_EQ(matchChannels(c.montage, c.channels, c.recording, picks, cause), c.result) << c.named;
    EXPECT_NE(cause.find(c.named), std::string::npos) << cause;
    EXPECT_TRUE(picks.empty());
  }
}

TEST(ChannelMatch, AChannelThatTakesNoPartNeedsNoRecordingChannel) {
  // EOG and eog are the same label when case is ignored, so a used channel of that name would be
  // ambiguous.
  const std::vector<std::string> recording = {"Fp1", "Cz", "EOG", "eog"};
  const struct {
    std::vector<std::string> montage;
    std::vector<bool> unused;
    ChannelMatch result;
    std::vector<int> picks;
  } cases[] = {
      // Missing or carried twice: no failure when unused, its pick -1.
      {{"Cz", "T7", "Fp1"}, {false, true, false}, ChannelMatch::ok, {1, -1, 0}},
      {{"EOG", "Cz"}, {true, false}, ChannelMatch::ok, {-1, 1}},
      // Found once, it is still read, as a frame file's excluded channel is.
      {{"cz", "fp1"}, {false, true}, ChannelMatch::ok, {1, 0}},
      // A used channel still needs its label.
      {{"Cz", "T7"}, {true, false}, ChannelMatch::missingLabel, {}},
      // Named twice by the montage stays ambiguous whatever the channel does.
      {{"Cz", "cz"}, {false, true}, ChannelMatch::duplicateLabel, {}},
  };
  for (const auto& c : cases) {
    std::vector<int> picks;
    std::string cause;
    // The channel count is taken from the labels, so no case here can end in countMismatch.
    EXPECT_EQ(matchChannels(c.montage, int(c.montage.size()), recording, picks, cause, c.unused), c.result)
        << cause;
    EXPECT_EQ(picks, c.picks) << cause;
  }
}
