#include "shell/events_command.h"

#include <cstdio>
#include <cstring>

#include "batch/events_csv.h"
#include "output/atomic_file.h"
#include "platform/console.h"

namespace {

// The CSV to path, written whole or not at all.
EventsResult writeEventsCsv(const std::string& path, const std::vector<std::string>& recordings, int& systemError,
                            std::string& cause) {
  std::vector<FileEvents> all;
  if (const EventsResult read = eventsRead(recordings, all, cause); read != EventsResult::done) return read;
  AtomicFile out;
  if (atomicFileOpen(out, path) != AtomicFileResult::done) {
    systemError = out.error;
    cause = "cannot write " + path + ": " + std::strerror(out.error);
    return EventsResult::cannotWrite;
  }
  eventsCsvWrite(out.file, all);
  if (atomicFileCommit(out) != AtomicFileResult::done) {
    systemError = out.error;
    cause = "cannot write " + path + ": " + std::strerror(out.error);
    return EventsResult::cannotWrite;
  }
  return EventsResult::done;
}

}  // namespace

int runEventsCommand(const CommandLine& line) {
  const std::size_t count = line.presets.size() - 1;
  const bool toFile = !line.eventsPath.empty();
  if (count < 1 || count > (toFile ? 2u : 1u)) {
    std::fprintf(stderr, "veskan: %s\n",
                 toFile ? "--events=OUT.csv needs one or two recordings: veskan --events=OUT.csv FILE [FILE2]"
                        : "--events needs one recording: veskan --events FILE");
    return exitTrouble;
  }
  const std::vector<std::string> recordings(line.presets.begin() + 1, line.presets.end());
  std::string cause;
  if (toFile) {
    int systemError = 0;
    if (writeEventsCsv(line.eventsPath, recordings, systemError, cause) == EventsResult::done) return exitSuccess;
    std::fprintf(stderr, "veskan: %s\n", cause.c_str());
    return 1;
  }
  if (eventsTablePrint(recordings.front(), cause) != EventsResult::done) {
    std::fprintf(stderr, "veskan: %s\n", cause.c_str());
    return 1;
  }
  return std::fflush(stdout) == 0 ? exitSuccess : 1;
}
