#pragma once
// The channels of a data set over the frames used: their means removed
// (--demean), and the check that offsets do not dominate the maps, as they do
// off a DC-coupled amplifier, where every map is the pattern of the offsets.
#include <cstdint>
#include <string>
#include <vector>

#include "series/preparation.h"

// Frames of `channels` values each, frame-major.
struct FrameBlock {
  float* values = nullptr;
  std::int64_t frames = 0;
  int channels = 0;
};

// Each channel less its mean over the frames: the mean of the values in
// double precision, each difference formed in double and rounded to a float.
void demeanChannels(FrameBlock block);

struct ChannelOffsets {
  int used = 0;             // channels looked at
  int dominated = 0;        // of them, those whose |mean| exceeds ten standard deviations
  double largestOffset = 0;     // the largest |mean| of those channels
  double largestVariation = 0;  // the largest standard deviation of those channels
  std::int64_t frames = 0;      // the frames looked at
};

// Means and standard deviations (of the frames, in double) of the used channels.
ChannelOffsets channelOffsets(const FrameBlock& block, const std::vector<int>& usedChannels);

// Whether most used channels are dominated by their offsets.
bool offsetsDominate(const ChannelOffsets& offsets);

// The warning without the program's and the file's name: "channel offsets up
// to 14.7 mV against a variation of at most 245 µV dominate the maps; ...".
// microvolts: the values are a recording's, in µV; else they have no unit.
// The cure named is one that works: of a single frame, --demean leaves
// nothing, so only the filter (over the whole file) is named then.
std::string offsetWarning(const ChannelOffsets& offsets, bool microvolts, const PreparationNames& names);
