/*
 * Pairs each montage channel with a recording channel, by position when the montage has no labels
 * and by name otherwise. The name path rejects a repeated montage label, then scans the
 * recording's labels to the end for it, because a second match matters as much as the first. A
 * failure leaves picks empty and the reason in cause.
 */
#include "recordings/channel_match.h"

namespace {

bool sameLabel(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds ASCII letters only, whatever the locale, so Fp1 equals FP1 while any other byte must
    // match exactly.
    const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace

ChannelMatch matchChannels(const std::vector<std::string>& montageLabels, int montageChannels,
                           const std::vector<std::string>& recordingLabels, std::vector<int>& picks,
                           std::string& cause, const std::vector<bool>& unused) {
  picks.clear();
  cause.clear();
  const int recordingChannels = static_cast<int>(recordingLabels.size());
  if (montageLabels.empty()) {
    if (recordingChannels != montageChannels) {
      cause = "the montage has " + std::to_string(montageChannels) + " channels and the recording " +
              std::to_string(recordingChannels) + " (give the montage LABELS to choose channels by name)";
      return ChannelMatch::countMismatch;
    }
    for (int i = 0; i < recordingChannels; ++i) picks.push_back(i);
    return ChannelMatch::ok;
  }
  if (static_cast<int>(montageLabels.size()) != montageChannels) {
    cause = "the montage has " + std::to_string(montageChannels) + " channels and " +
            std::to_string(montageLabels.size()) + " labels";
    return ChannelMatch::countMismatch;
  }
  for (std::size_t m = 0; m < montageLabels.size(); ++m) {
    const std::string& label = montageLabels[m];
    // Checked for unused channels too, so a repeat fails even when neither channel is needed.
    for (std::size_t earlier = 0; earlier < m; ++earlier) {
      if (sameLabel(montageLabels[earlier], label)) {
        cause = "the montage names the label " + label + " twice";
        picks.clear();
        return ChannelMatch::duplicateLabel;
      }
    }
    // Entries past the end of unused count as needed, which makes the empty default need every
    // channel.
    const bool needed = m >= unused.size() || !unused[m];
    int found = -1;
    for (int r = 0; r < recordingChannels; ++r) {
      if (!sameLabel(recordingLabels[r], label)) continue;
      // Stops at the second match, as a third would set found again and be picked.
      if (found >= 0 && !needed) {
        found = -1;
        break;
      }
      if (found >= 0) {
        cause = "the recording has two channels labelled " + label;
        picks.clear();
        return ChannelMatch::duplicateLabel;
      }
      found = r;
    }
    if (found < 0 && !needed) {
      picks.push_back(-1);
      continue;
    }
    if (found < 0) {
      cause = "the recording has no channel labelled " + label;
      picks.clear();
      return ChannelMatch::missingLabel;
    }
    picks.push_back(found);
  }
  return ChannelMatch::ok;
}
