#include "batch/events_csv.h"

#include <cerrno>
#include <filesystem>

namespace {

// A CSV field: quoted where it holds a comma, a quote or a line break.
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

EventsResult eventsRead(const std::vector<std::string>& recordings, std::vector<FileEvents>& all, std::string& cause) {
  for (const std::string& path : recordings) {
    std::error_code error;
    if (std::filesystem::exists(path, error) && !recordingLooksLike(path)) {
      cause = path + ": not an EDF, BDF, GDF, BrainVision or CNT recording, which alone carry events";
      return EventsResult::notRecording;
    }
    FileEvents& file = all.emplace_back();
    if (recordingEventsOfFile(path, file.events, file.rate, cause) != RecordingStatus::ok)
      return EventsResult::cannotRead;
  }
  return EventsResult::done;
}

EventsResult eventsReadable(const std::vector<std::string>& recordings, std::string& cause) {
  std::vector<FileEvents> all;
  return eventsRead(recordings, all, cause);
}

void eventsCsvWrite(std::FILE* out, const std::vector<FileEvents>& all) {
  std::fputs("file,frame,time_s,duration_s,code,description\n", out);
  for (std::size_t f = 0; f < all.size(); ++f) {
    for (const RecordingEvent& event : all[f].events) {
      std::fprintf(out, "%zu,%lld,%.9g,%.9g,%d,%s\n", f + 1, static_cast<long long>(event.frame),
                   static_cast<double>(event.frame) / all[f].rate, static_cast<double>(event.duration) / all[f].rate,
                   static_cast<int>(event.code), csvField(event.description).c_str());
    }
  }
}

EventsResult eventsTablePrint(const std::string& recording, std::string& cause) {
  std::vector<FileEvents> all;
  if (const EventsResult read = eventsRead({recording}, all, cause); read != EventsResult::done) return read;
  const FileEvents& file = all.front();
  std::printf("%s: %zu event%s at %g Hz\n", recording.c_str(), file.events.size(),
              file.events.size() == 1 ? "" : "s", file.rate);
  std::printf("%10s %12s %12s %7s  %s\n", "frame", "time/s", "duration/s", "code", "description");
  for (const RecordingEvent& event : file.events) {
    std::printf("%10lld %12.6f %12.6f %7d  %s\n", static_cast<long long>(event.frame),
                static_cast<double>(event.frame) / file.rate, static_cast<double>(event.duration) / file.rate,
                static_cast<int>(event.code), event.description.c_str());
  }
  return EventsResult::done;
}
