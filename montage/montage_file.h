#pragma once
// The montage file reader.
#include <cstdint>
#include <string>
#include <string_view>

#include "montage/montage.h"

// bad: the file is no montage the program can use; noMemory: no room for the
// channel assignment.
enum class MontageRead : std::int16_t { ok = 0, cannotOpen = -1, bad = -2, noMemory = -3 };

// Far more than the largest montage (32767 channels, their nodes and labels)
// takes: a file beyond it is refused unread.
inline constexpr long long montageFileMaxBytes = 8LL << 20;

// Fills the record from the named montage file, usedChannels included.  After a
// failure the record holds what was stored up to that point, and cause says
// what is wrong (the keyword or word, and its line); cannotOpen has the
// system's error number in systemError where the system gave one, else 0.
[[nodiscard]] MontageRead readMontage(std::string_view name, Montage& montage, int& systemError, std::string& cause);

// A channel's label as a word of the LABELS list: in double quotes when it
// holds a blank (EDF labels such as "EEG Fp1" do), so that it reads back as
// the same label.
std::string montageLabelWord(const std::string& label);
