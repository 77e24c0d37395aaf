#pragma once
// Files the program knows by their first bytes but does not read as frames:
// what to call them in a message, so that the user learns what to do rather
// than that the file holds no number.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The format's name ("a FIF file (MEG and EEG, as MNE-Python writes it)"), or
// none for a file that may be frames.
std::optional<std::string> unreadFormatOf(std::string_view head);

// The whole message for such a file, without the file's name.
std::string unreadFormatCause(const std::string& format);

// A file that is a part of a recording rather than the file to give, or a
// recording of a format the program does not read: known by its content and,
// for samples that carry no mark of their own, by its name's extension
// together with content that is no text.  The whole message, naming the
// format and what to give instead; none for a file that may be frames.
// headerBeside says whether a file of the given name lies beside this one.
std::optional<std::string> recordingPartCause(std::string_view fileName, std::string_view head,
                                              const std::function<bool(const std::string&)>& headerBeside);
