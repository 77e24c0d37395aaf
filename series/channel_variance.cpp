#include "series/channel_variance.h"

#include <algorithm>
#include <cstdio>

std::vector<NoisyChannel> noisyChannels(const FrameBlock& block, const std::vector<int>& usedChannels,
                                        const std::vector<std::string>& labels,
                                        const std::function<bool()>& stopAsked) {
  if (usedChannels.size() < 3 || block.frames < 2) return {};
  std::vector<double> variances;
  for (const int c : usedChannels) {
    if (stopAsked && stopAsked()) return {};
    if (std::size_t(c) >= labels.size() || labels[std::size_t(c)].empty()) return {};
    double mean = 0;
    for (std::int64_t f = 0; f < block.frames; ++f) mean += block.values[std::size_t(f) * std::size_t(block.channels) + std::size_t(c)];
    mean /= double(block.frames);
    double sum = 0;
    for (std::int64_t f = 0; f < block.frames; ++f) {
      const double d = block.values[std::size_t(f) * std::size_t(block.channels) + std::size_t(c)] - mean;
      sum += d * d;
    }
    variances.push_back(sum / double(block.frames));
  }
  std::vector<double> sorted = variances;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  std::vector<NoisyChannel> noisy;
  for (std::size_t k = 0; k < variances.size(); ++k) {
    const std::string& label = labels[std::size_t(usedChannels[k])];
    if (variances[k] == 0)
      noisy.push_back({label, 0});
    else if (median > 0 && variances[k] > noisyVarianceRatio * median)
      noisy.push_back({label, variances[k] / median});
  }
  return noisy;
}

std::string noisyChannelWarning(const std::vector<NoisyChannel>& channels, const PreparationNames& names) {
  if (channels.empty()) return "";
  std::string named, option;
  for (const NoisyChannel& channel : channels) {
    char text[160];
    if (channel.varianceRatio == 0)
      std::snprintf(text, sizeof text, "%s is flat", channel.label.c_str());
    else
      std::snprintf(text, sizeof text, "%s's variance is %.3g times the median channel's", channel.label.c_str(),
                    channel.varianceRatio);
    named += (named.empty() ? "" : ", ") + std::string(text);
    option += (option.empty() ? "" : std::string(names.excludeSeparator)) + channel.label;
  }
  return "channel " + named + " (a bad electrode?); leave " + (channels.size() == 1 ? "it" : "them") + " out with " +
         std::string(names.excludeOpen) + option + std::string(names.excludeClose);
}
