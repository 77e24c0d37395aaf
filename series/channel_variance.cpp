#include "series/channel_variance.h"

#include <algorithm>
#include <cstdio>

std::string noisyChannelWarning(const FrameBlock& block, const std::vector<int>& usedChannels,
                                const std::vector<std::string>& labels) {
  if (usedChannels.size() < 3 || block.frames < 2) return "";
  std::vector<double> variances;
  for (const int c : usedChannels) {
    if (std::size_t(c) >= labels.size() || labels[std::size_t(c)].empty()) return "";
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
  std::string named, option;
  for (std::size_t k = 0; k < variances.size(); ++k) {
    const std::string& label = labels[std::size_t(usedChannels[k])];
    char text[160];
    if (variances[k] == 0)
      std::snprintf(text, sizeof text, "%s is flat", label.c_str());
    else if (median > 0 && variances[k] > noisyVarianceRatio * median)
      std::snprintf(text, sizeof text, "%s's variance is %.3g times the median channel's", label.c_str(),
                    variances[k] / median);
    else
      continue;
    named += (named.empty() ? "" : ", ") + std::string(text);
    option += (option.empty() ? "" : ",") + label;
  }
  if (named.empty()) return "";
  return "channel " + named + " (a bad electrode?); leave " + (option.find(',') == std::string::npos ? "it" : "them") +
         " out with --exclude=" + option;
}
