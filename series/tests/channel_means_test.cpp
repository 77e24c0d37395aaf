#include "series/channel_means.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "series/file_formats.h"

namespace {

// Three channels of four frames: two with a large offset, one without.
std::vector<float> offsetFrames() {
  return {14700, -9000, 1, 14710, -9010, -1, 14690, -8990, 1, 14700, -9000, -1};
}

TEST(ChannelMeans, DemeanRemovesEachChannelsMeanOverTheFrames) {
  std::vector<float> values = offsetFrames();
  demeanChannels({values.data(), 4, 3});
  EXPECT_EQ(values, (std::vector<float>{0, 0, 1, 10, -10, -1, -10, 10, 1, 0, 0, -1}));
  // The mean in double: 2^24 + 1 is no float, yet the channel's mean is.
  std::vector<float> large = {16777216.0f, 16777218.0f};
  demeanChannels({large.data(), 2, 1});
  EXPECT_EQ(large, (std::vector<float>{-1.0f, 1.0f}));
}

TEST(ChannelMeans, OffsetsThatDominateAreSaidWithTheirFigures) {
  const PreparationNames names{"--high-pass", "--low-pass", "--rate", "--demean", "--exclude=", ",", ""};
  std::vector<float> values = offsetFrames();
  const ChannelOffsets all = channelOffsets({values.data(), 4, 3}, {0, 1, 2});
  EXPECT_EQ(all.used, 3);
  EXPECT_EQ(all.dominated, 2);
  EXPECT_TRUE(offsetsDominate(all));
  EXPECT_EQ(offsetWarning(all, true, names),
            "channel offsets up to 14.7 mV against a variation of at most 7.07 \xC2\xB5V dominate the maps; "
            "--high-pass=HZ or --demean removes them");
  EXPECT_EQ(offsetWarning(all, false, names).substr(0, 55), "channel offsets up to 1.47e+04 against a variation of a");
  // Of one frame, --demean would leave nothing.
  const ChannelOffsets first = channelOffsets({values.data(), 1, 3}, {0, 1, 2});
  EXPECT_TRUE(offsetsDominate(first));
  EXPECT_TRUE(offsetWarning(first, true, names)
                  .ends_with("; --high-pass=HZ removes them (the filter runs over the whole file; --demean of one "
                             "frame leaves nothing)"));
  // Half the used channels is not most of them; channels the montage leaves out do not count.
  EXPECT_FALSE(offsetsDominate(channelOffsets({values.data(), 4, 3}, {0, 2})));
  demeanChannels({values.data(), 4, 3});
  EXPECT_FALSE(offsetsDominate(channelOffsets({values.data(), 4, 3}, {0, 1, 2})));
}

TEST(FileFormats, KnownFormatsThatAreNotFramesAreNamed) {
  std::ifstream in(std::string(VESKAN_SOURCE_DIR) + "/series/tests/data/tiny_raw.fif", std::ios::binary);
  std::stringstream fif;
  fif << in.rdbuf();
  EXPECT_EQ(unreadFormatOf(fif.str()), "a FIF file (MEG and EEG, as MNE-Python writes it)");
  EXPECT_EQ(unreadFormatOf(std::string("\x89HDF\r\n\x1A\n", 8)),
            "an HDF5 file (MATLAB 7.3 .mat, EEGLAB .set, NWB and others)");
  EXPECT_EQ(unreadFormatOf(std::string("RIFF\x10\0\0\0CNT ", 12)), "a RIFF CNT file");
  for (const char* frames : {"1.5 2.5 3.5\n", "\x93NUMPY\x01", "", "PK"}) EXPECT_EQ(unreadFormatOf(frames), std::nullopt);
}

}  // namespace
