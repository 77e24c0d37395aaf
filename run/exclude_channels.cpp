/*
 * Takes channels out of a montage by label, setting their assignment to -1 and then recomputing
 * which channels are used. Labels are first checked against whichever files are recordings, then
 * turned into channel numbers. The caller's montage changes only on success; failure returns false
 * with the reason in cause.
 */
#include "run/exclude_channels.h"

#include <algorithm>
#include <cctype>

#include "recordings/recording.h"

namespace {

bool sameLabel(const std::string& a, const std::string& b) {
  // The size test must come first, since std::equal reads as many characters from b as a holds.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string listed(const std::vector<std::string>& labels) {
  std::string text;
  // Caps the error text: 65 labels give the first 64, then ", ...".
  for (std::size_t k = 0; k < labels.size() && k < 64; ++k) text += (k ? ", " : "") + labels[k];
  return labels.size() > 64 ? text + ", ..." : text;
}

}  // namespace

bool excludeChannels(Montage& montage, const std::vector<std::string>& labels,
                     const std::array<std::string, 2>& files, std::string& cause) {
  if (labels.empty()) return true;
  std::array<std::vector<std::string>, 2> fileLabels;
  std::array<bool, 2> recording{false, false};
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!recordingLooksLike(files[i])) continue;
    std::string problem;
    if (!recordingDataLabels(files[i], fileLabels[i], problem)) {
      cause = files[i] + ": " + problem;
      return false;
    }
    recording[i] = true;
  }
  // A label's position here becomes its channel number, so the montage's own labels take
  // precedence over file 1's order.
  const std::vector<std::string>& byChannel = !montage.labels.empty() ? montage.labels : fileLabels[0];
  if (byChannel.empty()) {
    cause = "it names channels by their labels, and neither the montage (it has no LABELS) nor file 1 (no "
            "recording) gives them";
    return false;
  }
  // Edits go to a copy, so a bad third label cannot leave the first two excluded.
  Montage changed = montage;
  for (const std::string& label : labels) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (!recording[i]) continue;
      if (std::none_of(fileLabels[i].begin(), fileLabels[i].end(),
                       [&](const std::string& l) { return sameLabel(l, label); })) {
        cause = files[i] + " has no channel " + label + " (its channels: " + listed(fileLabels[i]) + ")";
        return false;
      }
    }
    const auto at = std::find_if(byChannel.begin(), byChannel.end(), [&](const std::string& l) { return sameLabel(l, label); });
    const std::size_t channel = std::size_t(at - byChannel.begin());
    // The label list may outrun the montage: with channelCount 32, index 32 is refused.
    if (at == byChannel.end() || channel >= changed.assignment.size() || channel >= std::size_t(changed.channelCount)) {
      cause = "the montage has no channel " + label;
      return false;
    }
    changed.assignment[channel] = -1;
  }
  montageFindUsedChannels(changed);
  if (changed.usedChannels.empty()) {
    cause = "it leaves no channel of the montage in use";
    return false;
  }
  montage = std::move(changed);
  return true;
}
