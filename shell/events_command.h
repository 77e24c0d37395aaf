#pragma once
// --events: the markers of recordings, as a table on standard output or as
// CSV in a file.
#include <cstdint>
#include <string>
#include <vector>

#include "shell/options.h"

// veskan --events FILE (the table) or --events=OUT.csv FILE [FILE2]; the exit status.
int runEventsCommand(const CommandLine& line);

// notRecording: a file that is there is none of the recordings that carry
// events; cannotRead: a recording's events cannot be read; cannotWrite: the
// CSV cannot be written (systemError says why).  Each with cause.
enum class EventsResult : std::int16_t { done, notRecording, cannotRead, cannotWrite };

// Whether the events of each recording named can be read.
[[nodiscard]] EventsResult eventsReadable(const std::vector<std::string>& recordings, std::string& cause);
// The events of each recording named to path as CSV (written whole or not at
// all), a column for the file's place in the list.
[[nodiscard]] EventsResult writeEventsCsv(const std::string& path, const std::vector<std::string>& recordings,
                                          int& systemError, std::string& cause);
