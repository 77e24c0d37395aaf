#pragma once
// Electrode positions and the readers of the common position file formats.
// Every position is a direction from the centre of the head in its frame:
// x towards the right ear, y towards the nose, z up.  Only the direction
// counts, so units never matter.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ElectrodePosition {
  std::string label;
  double x = 0, y = 0, z = 0;
};

enum class PositionsFormat { elc, sfp, ced, locs, xyz, bvef, vhdr };

enum class PositionsRead { ok, cannotOpen, notRegular, unknownFormat, tooLarge, noPositions };

// The largest position file read and the most electrodes kept from one.
inline constexpr std::size_t maxPositionsFileBytes = 8u << 20;
inline constexpr std::size_t maxPositionsElectrodes = 4096;

// The format by the file name's extension, without regard to case.
std::optional<PositionsFormat> positionsFormatOfName(std::string_view path);

// The electrodes of a file's text, in file order.  Fiducials, entries without
// a usable position or label and repeated labels (the first one counts) are
// left out.
std::vector<ElectrodePosition> parsePositions(std::string_view text, PositionsFormat format);

PositionsRead readPositionsFile(const std::string& path, std::vector<ElectrodePosition>& electrodes);

// A label the montage file can carry as one word: 1 to 49 printable,
// non-blank characters, and not the word that starts the layout.
bool usableLabel(std::string_view label);

// Labels compare without regard to the case of ASCII letters.
bool sameLabel(std::string_view a, std::string_view b);

// Landmarks that some files list among the electrodes.
bool isFiducial(std::string_view label);
