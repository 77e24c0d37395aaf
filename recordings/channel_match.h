#pragma once
// Which recording channel feeds each channel of a montage.
#include <string>
#include <vector>

enum class ChannelMatch { ok, missingLabel, duplicateLabel, countMismatch };

// picks: one data-channel index of the recording a montage channel, in the
// montage's channel order.  With montage labels, each is looked up among the
// recording's labels without regard to case and the recording's other
// channels are left out; a label the montage names twice, or that the
// recording carries twice, cannot be matched.  Without montage labels the
// recording's channels are taken in file order and must be as many as the
// montage has.  cause names what is wrong.
//
// unused: for each montage channel, whether it takes no part (excluded from
// the map); such a channel needs no recording channel, so a label of it that
// the recording lacks, or carries twice, is no failure: its pick is -1 and its
// values are to be zero.  Empty: every channel is used.
ChannelMatch matchChannels(const std::vector<std::string>& montageLabels, int montageChannels,
                           const std::vector<std::string>& recordingLabels, std::vector<int>& picks,
                           std::string& cause, const std::vector<bool>& unused = {});
