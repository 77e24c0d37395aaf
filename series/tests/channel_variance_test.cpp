#include "series/channel_variance.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const PreparationNames cli{"--high-pass", "--low-pass", "--rate", "--demean", "--exclude=", ",", ""};

// 100 frames of a sine, each channel at its own amplitude.
std::string warningFor(const std::vector<double>& amplitudes, const std::vector<int>& used,
                       const std::vector<std::string>& labels) {
  const int channels = int(amplitudes.size());
  std::vector<float> values;
  for (int f = 0; f < 100; ++f)
    for (int c = 0; c < channels; ++c) values.push_back(float(amplitudes[std::size_t(c)] * std::sin(0.3 * f)));
  return noisyChannelWarning(noisyChannels({values.data(), 100, channels}, used, labels), cli);
}

TEST(ChannelVariance, NamesNoisyAndFlatChannels) {
  const std::vector<std::string> labels = {"Fz", "Cz", "Pz", "FT7"};
  struct Case {
    std::vector<double> amplitudes;
    std::vector<int> used;
    std::vector<std::string> labels;
    std::string words;
  };
  const Case cases[] = {
      {{10, 11, 12, 10}, {0, 1, 2, 3}, labels, ""},
      // Five times the variance is not yet too much; 2.5 times the amplitude is.
      {{10, 10, 10, 22.3}, {0, 1, 2, 3}, labels, ""},
      {{10, 10, 10, 25}, {0, 1, 2, 3}, labels, "channel FT7's variance is 6.25 times the median channel's (a bad electrode?); leave it out with --exclude=FT7"},
      {{10, 0, 10, 100}, {0, 1, 2, 3}, labels, "channel Cz is flat, FT7's variance is 100 times the median channel's (a bad electrode?); leave them out with --exclude=Cz,FT7"},
      // Only used channels count, and a channel without a label cannot be named.
      {{10, 10, 10, 100}, {0, 1, 2}, labels, ""},
      {{10, 10, 10, 100}, {0, 1, 2, 3}, {"Fz", "Cz", "Pz", ""}, ""},
      {{10, 100}, {0, 1}, {"Fz", "Cz"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(warningFor(c.amplitudes, c.used, c.labels), c.words);
}

// The way to leave the channels out is the caller's: the Python module names
// its keyword and a list, never the command line's option.
TEST(ChannelVariance, TheWayToLeaveThemOutIsTheCallers) {
  const PreparationNames keywords{"high_pass", "low_pass", "rate", "demean", "exclude=[\"", "\", \"", "\"]"};
  const std::vector<NoisyChannel> two{{"Cz", 0}, {"FT7", 100}}, one{{"FT7", 6.25}};
  EXPECT_EQ(noisyChannelWarning(two, keywords),
            "channel Cz is flat, FT7's variance is 100 times the median channel's (a bad electrode?); leave them out "
            "with exclude=[\"Cz\", \"FT7\"]");
  EXPECT_EQ(noisyChannelWarning(one, keywords),
            "channel FT7's variance is 6.25 times the median channel's (a bad electrode?); leave it out with "
            "exclude=[\"FT7\"]");
  EXPECT_EQ(noisyChannelWarning({}, keywords), "");
}

}  // namespace
