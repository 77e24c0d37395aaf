#pragma once
// The check for bad electrodes: a channel far noisier than the others (a
// loose electrode) or flat (a broken one) shapes every map it takes part in.
#include <string>
#include <vector>

#include "series/channel_means.h"

// How much more than the median used channel's variance makes a channel noisy.
inline constexpr double noisyVarianceRatio = 5;

// The warning for the used channels whose variance over the frames is above
// noisyVarianceRatio times the median used channel's, or zero, named by their
// labels with the option that leaves them out ("channel FT7: variance 412
// times the median channel's (a bad electrode?); leave it out with
// --exclude=FT7"); "" when there are none, fewer than three used channels or
// a channel without a label among them.
std::string noisyChannelWarning(const FrameBlock& block, const std::vector<int>& usedChannels,
                                const std::vector<std::string>& labels);
