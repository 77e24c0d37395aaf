#pragma once
// The montage record: how many channels a frame holds, which of them take part,
// and on which node of the map grid each channel's electrode lies.
#include <cstdint>
#include <string>
#include <vector>

// One signed grid node per channel in channel order; negative = excluded channel.
using ChannelAssignment = std::vector<std::int16_t>;

struct Montage {
  std::int16_t channelCount = 0;
  std::int16_t electrodeCount = 0;
  std::int16_t referenceCell = 0;  // -1 when the file names no reference
  std::int16_t gridColumns = 0;
  std::int16_t gridRows = 0;
  ChannelAssignment assignment;
  // The channels that take part, in ascending order: those below channelCount
  // with an entry in the assignment that is not negative.
  std::vector<int> usedChannels;
  // The channels' labels in channel order, from the optional LABELS list after
  // ASSIGN; empty when the file has none.
  std::vector<std::string> labels;
};

// Sets usedChannels from channelCount and the assignment; readMontage does it
// for the records it reads, anyone else who fills in a record calls it.
void montageFindUsedChannels(Montage& montage);

// The largest grid the map renderer's buffers hold.
inline constexpr int maxGridNodes = 16380;
