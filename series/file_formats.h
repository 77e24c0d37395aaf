#pragma once
// Files the program knows by their first bytes but does not read as frames:
// what to call them in a message, so that the user learns what to do rather
// than that the file holds no number.
#include <optional>
#include <string>
#include <string_view>

// The format's name ("a FIF file (MEG and EEG, as MNE-Python writes it)"), or
// none for a file that may be frames.
std::optional<std::string> unreadFormatOf(std::string_view head);

// The whole message for such a file, without the file's name.
std::string unreadFormatCause(const std::string& format);
