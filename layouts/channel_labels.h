#pragma once
// The channel labels --channels gives: a list on the command line or in a
// file, and how a recording's label finds its electrode in a layout.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A file of labels larger than this is no file of labels.
inline constexpr std::size_t channelLabelsMaxBytes = std::size_t{1} << 20;

// 1 to 49 bytes of printable text, blanks inside it allowed (EDF labels such
// as "EEG Fp1" have them), no double quote and no "//LAYOUT".
bool channelLabelUsable(std::string_view label);

// Labels separated by commas or line ends, the blanks at either end of each
// dropped; in a file (lines) empty entries are skipped.  False with the
// problem for a label that is not usable or a list of none.
bool parseChannelLabels(std::string_view text, bool lines, std::vector<std::string>& labels, std::string& problem);

// The last blank-separated word of a label: "Fp1" of "EEG Fp1"; the label
// itself when it has no blank.
std::string_view labelLastWord(std::string_view label);
