#include "shell/events_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "output/atomic_file.h"
#include "platform/console.h"
#include "recordings/recording_events.h"

namespace {

struct FileEvents {
  std::vector<RecordingEvent> events;
  double rate = 0;
};

EventsResult readAll(const std::vector<std::string>& recordings, std::vector<FileEvents>& all, std::string& cause) {
  for (const std::string& path : recordings) {
    std::error_code error;
    if (std::filesystem::exists(path, error) && !recordingLooksLike(path)) {
      cause = path + ": not an EDF, BDF, GDF or BrainVision recording, which alone carry events";
      return EventsResult::notRecording;
    }
    FileEvents& file = all.emplace_back();
    if (recordingEventsOfFile(path, file.events, file.rate, cause) != RecordingStatus::ok)
      return EventsResult::cannotRead;
  }
  return EventsResult::done;
}

// A CSV field: quoted where it holds a comma, a quote or a line break.
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

EventsResult eventsReadable(const std::vector<std::string>& recordings, std::string& cause) {
  std::vector<FileEvents> all;
  return readAll(recordings, all, cause);
}

EventsResult writeEventsCsv(const std::string& path, const std::vector<std::string>& recordings, int& systemError,
                            std::string& cause) {
  std::vector<FileEvents> all;
  if (const EventsResult read = readAll(recordings, all, cause); read != EventsResult::done) return read;
  AtomicFile out;
  if (atomicFileOpen(out, path) != AtomicFileResult::done) {
    systemError = out.error;
    cause = "cannot write " + path + ": " + std::strerror(out.error);
    return EventsResult::cannotWrite;
  }
  std::fputs("file,frame,time_s,duration_s,code,description\n", out.file);
  for (std::size_t f = 0; f < all.size(); ++f) {
    for (const RecordingEvent& event : all[f].events) {
      std::fprintf(out.file, "%zu,%lld,%.9g,%.9g,%d,%s\n", f + 1, static_cast<long long>(event.frame),
                   static_cast<double>(event.frame) / all[f].rate, static_cast<double>(event.duration) / all[f].rate,
                   static_cast<int>(event.code), csvField(event.description).c_str());
    }
  }
  if (atomicFileCommit(out) != AtomicFileResult::done) {
    systemError = out.error;
    cause = "cannot write " + path + ": " + std::strerror(out.error);
    return EventsResult::cannotWrite;
  }
  return EventsResult::done;
}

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
  std::vector<FileEvents> all;
  if (readAll(recordings, all, cause) != EventsResult::done) {
    std::fprintf(stderr, "veskan: %s\n", cause.c_str());
    return 1;
  }
  const FileEvents& file = all.front();
  std::printf("%s: %zu event%s at %g Hz\n", recordings.front().c_str(), file.events.size(),
              file.events.size() == 1 ? "" : "s", file.rate);
  std::printf("%10s %12s %12s %7s  %s\n", "frame", "time/s", "duration/s", "code", "description");
  for (const RecordingEvent& event : file.events) {
    std::printf("%10lld %12.6f %12.6f %7d  %s\n", static_cast<long long>(event.frame),
                static_cast<double>(event.frame) / file.rate, static_cast<double>(event.duration) / file.rate,
                static_cast<int>(event.code), event.description.c_str());
  }
  return std::fflush(stdout) == 0 ? exitSuccess : 1;
}
