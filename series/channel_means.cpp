#include "series/channel_means.h"

#include <cmath>
#include <cstdio>

void demeanChannels(FrameBlock block) {
  if (block.frames <= 0) return;
  for (int c = 0; c < block.channels; ++c) {
    double sum = 0;
    for (std::int64_t f = 0; f < block.frames; ++f) sum += block.values[std::size_t(f) * std::size_t(block.channels) + std::size_t(c)];
    const double mean = sum / double(block.frames);
    for (std::int64_t f = 0; f < block.frames; ++f) {
      float& v = block.values[std::size_t(f) * std::size_t(block.channels) + std::size_t(c)];
      v = static_cast<float>(double(v) - mean);
    }
  }
}

ChannelOffsets channelOffsets(const FrameBlock& block, const std::vector<int>& usedChannels) {
  ChannelOffsets o;
  if (block.frames <= 0) return o;
  o.frames = block.frames;
  for (const int c : usedChannels) {
    if (c < 0 || c >= block.channels) continue;
    double sum = 0;
    for (std::int64_t f = 0; f < block.frames; ++f) sum += block.values[std::size_t(f) * std::size_t(block.channels) + std::size_t(c)];
    const double mean = sum / double(block.frames);
    double squares = 0;
    for (std::int64_t f = 0; f < block.frames; ++f) {
      const double d = block.values[std::size_t(f) * std::size_t(block.channels) + std::size_t(c)] - mean;
      squares += d * d;
    }
    const double deviation = std::sqrt(squares / double(block.frames));
    ++o.used;
    if (std::isfinite(mean) && std::fabs(mean) > 10.0 * deviation) ++o.dominated;
    if (std::fabs(mean) > o.largestOffset) o.largestOffset = std::fabs(mean);
    if (deviation > o.largestVariation) o.largestVariation = deviation;
  }
  return o;
}

bool offsetsDominate(const ChannelOffsets& o) { return o.used > 0 && 2 * o.dominated > o.used; }

namespace {
// Three significant figures, in mV from 1000 µV on.
std::string amount(double value, bool microvolts) {
  char text[48];
  if (!microvolts) {
    std::snprintf(text, sizeof text, "%.3g", value);
  } else if (value >= 1000.0) {
    std::snprintf(text, sizeof text, "%.3g mV", value / 1000.0);
  } else {
    std::snprintf(text, sizeof text, "%.3g \xC2\xB5V", value);
  }
  return text;
}
}  // namespace

std::string offsetWarning(const ChannelOffsets& o, bool microvolts, const PreparationNames& names) {
  return "channel offsets up to " + amount(o.largestOffset, microvolts) + " against a variation of at most " +
         amount(o.largestVariation, microvolts) + " dominate the maps; " + std::string(names.highPass) + "=HZ " +
         (o.frames > 1 ? "or " + std::string(names.demean) + " removes them"
                       : "removes them (the filter runs over the whole file; " + std::string(names.demean) +
                             " of one frame leaves nothing)");
}
