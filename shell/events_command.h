#pragma once
// --events: the markers of recordings, as a table on standard output or as
// CSV in a file.
#include <string>
#include <vector>

#include "shell/options.h"

// veskan --events FILE (the table) or --events=OUT.csv FILE [FILE2]; the exit status.
int runEventsCommand(const CommandLine& line);

// Whether the events of each recording named can be read; false with cause.
[[nodiscard]] bool eventsReadable(const std::vector<std::string>& recordings, std::string& cause);
// The events of each recording named to path as CSV (written whole or not at
// all), a column for the file's place in the list; false with cause.
[[nodiscard]] bool writeEventsCsv(const std::string& path, const std::vector<std::string>& recordings,
                                  std::string& cause);
