#pragma once
// A progress bar on standard error for long runs: only when standard error is
// a terminal, and only once the work has taken more than a second.  On a pipe
// or in a file it writes nothing.
#include <chrono>
#include <cstdint>

struct Progress {
  bool terminal = false;
  bool shown = false;
  std::int64_t total = 1;
  int lastPermille = -1;
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point lastDrawn;
};

// forceTerminal lets a test see the bar without a terminal.
void progressBegin(Progress& progress, std::int64_t total, bool forceTerminal = false);
void progressUpdate(Progress& progress, std::int64_t done);
// Clears the bar's line if one was drawn.
void progressEnd(Progress& progress);
