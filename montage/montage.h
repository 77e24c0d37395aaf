#pragma once
// The montage record: how many channels a frame holds, which of them take part,
// and on which node of the map grid each channel's electrode lies.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One signed grid node per channel in channel order; negative = excluded channel.
using ChannelAssignment = std::vector<std::int16_t>;

// An electrode projected as maps show the head from above: x to the right,
// y to the nose, in radians of arc from the vertex (the azimuthal equidistant
// projection about the vertex), so a point lies at most pi from the centre.
struct MontagePosition {
  double x = 0, y = 0;
};
inline constexpr double montagePositionLimit = 3.14159265358979323846;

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
  // Where the electrodes lie on the plane of the map, from the optional
  // POSITIONS list: one a channel in channel order (an excluded channel's is
  // 0, 0 and unused), and the reference's when the file names one.  Empty
  // when the file has none: the grid nodes stand for the positions then.
  std::vector<MontagePosition> positions;
  std::optional<MontagePosition> referencePosition;
};

// Sets usedChannels from channelCount and the assignment; readMontage does it
// for the records it reads, anyone else who fills in a record calls it.
void montageFindUsedChannels(Montage& montage);

// The largest grid the map renderer's buffers hold.
inline constexpr int maxGridNodes = 16380;
