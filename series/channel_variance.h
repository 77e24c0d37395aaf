#pragma once
// The check for bad electrodes: a channel far noisier than the others (a
// loose electrode) or flat (a broken one) shapes every map it takes part in.
#include <functional>
#include <string>
#include <vector>

#include "series/channel_means.h"
#include "series/preparation.h"

// How much more than the median used channel's variance makes a channel noisy.
inline constexpr double noisyVarianceRatio = 5;

// A used channel that looks like a bad electrode: its label and its variance
// over the frames against the median used channel's (0: the channel is flat).
struct NoisyChannel {
  std::string label;
  double varianceRatio = 0;
};

// The used channels whose variance over the frames is above
// noisyVarianceRatio times the median used channel's, or zero, in the order
// of usedChannels; none when there are fewer than three used channels or a
// channel without a label among them.  stopAsked, when given, is asked
// between two channels; true gives none at once.
std::vector<NoisyChannel> noisyChannels(const FrameBlock& block, const std::vector<int>& usedChannels,
                                        const std::vector<std::string>& labels,
                                        const std::function<bool()>& stopAsked = {});

// The warning for them with the way to leave them out in the caller's words
// ("channel FT7's variance is 412 times the median channel's (a bad
// electrode?); leave it out with --exclude=FT7"); "" for none.
std::string noisyChannelWarning(const std::vector<NoisyChannel>& channels, const PreparationNames& names);
