#pragma once
// --events: the markers of recordings, as a table on standard output or as
// CSV in a file (batch/events_csv.h).
#include "shell/options.h"

// veskan --events FILE (the table) or --events=OUT.csv FILE [FILE2]; the exit status.
int runEventsCommand(const CommandLine& line);
