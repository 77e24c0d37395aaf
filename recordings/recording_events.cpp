// The event table: the library's, over the exchange with its process, for
// EDF, BDF and GDF; BrainVision's marker file read here, where the library
// finds no markers in the files its own writer makes, and a Neuroscan CNT
// file's table, of which the library finds none.
#include "recordings/recording_events.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <utility>

#include "recordings/cnt_events.h"
#include "recordings/library_wire.h"
#include "recordings/recording_checks.h"
#include "recordings/recording_file.h"

namespace {

// A marker file longer than this is no marker file.
constexpr std::uintmax_t maxMarkerFileBytes = std::uintmax_t{64} << 20;

std::string_view trimmedView(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

bool digitsOnly(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A count of points from 0 to 2^53, written in decimal digits.
bool pointCount(std::string_view text, std::int64_t& value) {
  text = trimmedView(text);
  if (text.size() > 15 || !digitsOnly(text)) return false;
  value = 0;
  for (const char c : text) value = value * 10 + (c - '0');
  return true;
}

std::string bounded(std::string text) {
  if (text.size() > maxEventDescription) text.resize(maxEventDescription);
  return text;
}

bool leftOut(const std::string& description) {
  const std::string start = recordingLower(description.substr(0, 4));
  return start.starts_with("bad") || start.starts_with("edge");
}

// What mne.events_from_annotations makes of a BrainVision description: the
// number of a stimulus, response or optic marker with its kind's offset,
// the two markers it knows by name, or none.
bool brainVisionCode(const std::string& description, std::int32_t& code) {
  const std::size_t cut = description.size() >= 3 ? description.size() - 3 : 0;
  std::string_view digits = description;
  digits.remove_prefix(cut);
  while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits.front()))) digits.remove_prefix(1);
  while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits.back()))) digits.remove_suffix(1);
  const std::string_view kind = std::string_view(description).substr(0, cut);
  static const std::pair<std::string_view, std::int32_t> offsets[] = {
      {"Event/", 0}, {"Stimulus/S", 0}, {"Response/R", 1000}, {"Optic/O", 2000}};
  if (digitsOnly(digits)) {
    for (const auto& [name, offset] : offsets) {
      if (kind != name) continue;
      std::int32_t number = 0;
      for (const char c : digits) number = number * 10 + (c - '0');
      code = number + offset;
      return true;
    }
  }
  if (description == "New Segment/") code = 99999;
  else if (description == "SyncStatus/Sync On") code = 99998;
  else return false;
  return true;
}

// The marker file a BrainVision header names, beside it; "" when it names none.
std::string markerFileOf(const std::string& header) {
  std::ifstream in(header, std::ios::binary);
  std::string line;
  std::size_t bytes = 0;
  while (std::getline(in, line) && (bytes += line.size()) < (std::size_t{1} << 20)) {
    const std::string_view text = trimmedView(line);
    if (!text.starts_with("MarkerFile=")) continue;
    const std::string_view name = trimmedView(text.substr(11));
    if (name.empty()) return "";
    return (std::filesystem::path(header).parent_path() / std::string(name)).string();
  }
  return "";
}

RecordingStatus brainVisionEvents(const std::string& path, std::vector<RecordingEvent>& events, std::string& cause) {
  const std::string markers = markerFileOf(path);
  if (markers.empty()) return RecordingStatus::ok;
  const std::string name = std::filesystem::path(markers).filename().string();
  std::error_code error;
  const std::uintmax_t bytes = std::filesystem::file_size(markers, error);
  if (error || !std::filesystem::is_regular_file(markers, error)) {
    cause = path + ": its marker file " + name + " is not there or not a regular file";
    return RecordingStatus::cannotOpen;
  }
  if (bytes > maxMarkerFileBytes) {
    cause = path + ": its marker file " + name + " is larger than 64 MiB";
    return RecordingStatus::unreadable;
  }
  std::ifstream in(markers, std::ios::binary);
  std::string text(static_cast<std::size_t>(bytes), '\0');
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
    cause = path + ": cannot read its marker file " + name;
    return RecordingStatus::cannotOpen;
  }
  std::string what;
  if (!brainVisionMarkers(text, events, what)) {
    cause = path + ": marker file " + name + ": " + what;
    return RecordingStatus::unreadable;
  }
  annotationCodes(events, true);
  return RecordingStatus::ok;
}

// The library's table, through its process.
RecordingStatus libraryEvents(Recording& recording, std::vector<RecordingEvent>& events, std::string& cause) {
  RecordingFile& file = *recording.file;
  const std::string& path = file.path;
  std::string what;
  const librarywire::RequestHead request{librarywire::Request::events, 0, 0};
  librarywire::EventsReply reply{};
  const auto failed = [&](const std::string& words) {
    cause = path + ": cannot read its events: " + words;
    return RecordingStatus::unreadable;
  };
  if (!libraryChildSend(file.child, &request, sizeof request, what) ||
      !libraryChildReceive(file.child, &reply, sizeof reply, what))
    return failed(what);
  reply.error[sizeof reply.error - 1] = '\0';
  if (reply.ok != 1) return failed(std::string("the signal library says: ") + reply.error);
  if (reply.count > librarywire::maxEvents || reply.types > librarywire::maxEventTypes)
    return failed("the table claims " + std::to_string(reply.count) + " events");
  std::vector<librarywire::Event> table(reply.count);
  std::vector<librarywire::EventType> types(reply.types);
  if (!libraryChildReceive(file.child, table.data(), table.size() * sizeof table[0], what) ||
      !libraryChildReceive(file.child, types.data(), types.size() * sizeof types[0], what))
    return failed(what);
  std::map<std::uint16_t, std::pair<std::string, bool>> words;
  for (librarywire::EventType& type : types) {
    type.text[sizeof type.text - 1] = '\0';
    words[type.type] = {bounded(recordingTrimmed(type.text)), type.annotation == 1};
  }
  // Positions count the table's samples; frames may be fewer a second.
  const double rate = reply.sampleRate > 0 && std::isfinite(reply.sampleRate) ? reply.sampleRate : file.libraryRate;
  const double factor = rate > 0 ? recording.samplingRateHz / rate : 1;
  std::vector<RecordingEvent> annotations;
  for (const librarywire::Event& entry : table) {
    const double frame = std::nearbyint(static_cast<double>(entry.position) * factor);
    const double duration = std::nearbyint(static_cast<double>(std::max<std::int64_t>(entry.duration, 0)) * factor);
    if (!(frame >= 0) || frame >= static_cast<double>(recording.frameCount) || !std::isfinite(duration)) continue;
    RecordingEvent event;
    event.frame = static_cast<std::int64_t>(frame);
    event.duration = static_cast<std::int64_t>(std::min(duration, static_cast<double>(recording.frameCount)));
    event.code = entry.type;
    const auto found = words.find(entry.type);
    if (found != words.end()) event.description = found->second.first;
    (found != words.end() && found->second.second ? annotations : events).push_back(std::move(event));
  }
  annotationCodes(annotations, false);
  events.insert(events.end(), std::make_move_iterator(annotations.begin()), std::make_move_iterator(annotations.end()));
  return RecordingStatus::ok;
}

}  // namespace

bool brainVisionMarkers(std::string_view text, std::vector<RecordingEvent>& events, std::string& cause) {
  bool inMarkers = false;
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (recordingLower(std::string(line.substr(0, 14))) == "[marker infos]") {
      inMarkers = true;
      continue;
    }
    if (!inMarkers || !line.starts_with("Mk")) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || !digitsOnly(line.substr(2, equals - 2))) continue;
    std::vector<std::string_view> fields;
    std::string_view rest = line.substr(equals + 1);
    for (;;) {
      const std::size_t comma = rest.find(',');
      fields.push_back(rest.substr(0, comma));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    const std::string where = "line " + std::to_string(lineNumber);
    std::int64_t position = 0, points = 0;
    if (fields.size() < 4 || !pointCount(fields[2], position) || position < 1) {
      cause = where + ": a marker needs type, description, a position from 1 and a size";
      return false;
    }
    if (!pointCount(fields[3], points)) points = 0;
    if (events.size() >= maxRecordingEvents) {
      cause = "more than " + std::to_string(maxRecordingEvents) + " markers";
      return false;
    }
    // A comma in the type or description is written "\1".
    const auto commas = [](std::string_view from) {
      std::string to;
      for (std::size_t k = 0; k < from.size(); ++k) {
        if (from[k] == '\\' && k + 1 < from.size() && from[k + 1] == '1') {
          to += ',';
          ++k;
        } else {
          to += from[k];
        }
      }
      return to;
    };
    events.push_back(RecordingEvent{position - 1, points, 0, bounded(commas(fields[0]) + "/" + commas(fields[1]))});
  }
  return true;
}

void annotationCodes(std::vector<RecordingEvent>& events, bool brainVision) {
  std::erase_if(events, [](const RecordingEvent& event) { return leftOut(event.description); });
  std::set<std::string> sorted;
  for (const RecordingEvent& event : events) sorted.insert(event.description);
  std::map<std::string, std::int32_t> codes;
  std::int32_t next = brainVision ? 10001 : 1;
  for (const std::string& description : sorted) {
    std::int32_t code = 0;
    if (!brainVision || !brainVisionCode(description, code)) code = next++;
    codes[description] = code;
  }
  for (RecordingEvent& event : events) event.code = codes[event.description];
}

RecordingStatus recordingEvents(Recording& recording, std::vector<RecordingEvent>& events, std::string& cause) {
  events.clear();
  cause.clear();
  if (!recording.file) {
    cause = "no recording is open";
    return RecordingStatus::badRequest;
  }
  const RecordingStatus status =
      recording.format == RecordingFormat::brainVision ? brainVisionEvents(recording.file->path, events, cause)
      : recording.format == RecordingFormat::neuroscanCnt
          ? cntEvents(recording.file->path, recording.samplingRateHz, recording.frameCount, events, cause)
          : libraryEvents(recording, events, cause);
  if (status != RecordingStatus::ok) {
    events.clear();
    return status;
  }
  std::erase_if(events, [&](const RecordingEvent& event) {
    return event.frame < 0 || event.frame >= recording.frameCount;
  });
  std::stable_sort(events.begin(), events.end(),
                   [](const RecordingEvent& a, const RecordingEvent& b) { return a.frame < b.frame; });
  return RecordingStatus::ok;
}

RecordingStatus recordingEventsOfFile(const std::string& path, std::vector<RecordingEvent>& events,
                                      double& samplingRateHz, std::string& cause) {
  Recording recording;
  RecordingStatus status = recordingOpen(path, recording, cause);
  if (status != RecordingStatus::ok) return status;
  samplingRateHz = recording.samplingRateHz;
  status = recordingEvents(recording, events, cause);
  recordingClose(recording);
  return status;
}

bool recordingHasStatusChannel(const Recording& recording) {
  return recording.format == RecordingFormat::bdf &&
         std::any_of(recording.otherLabels.begin(), recording.otherLabels.end(),
                     [](const std::string& label) { return recordingLower(label) == "status"; });
}
