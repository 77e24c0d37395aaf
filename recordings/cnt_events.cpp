#include "recordings/cnt_events.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace {

constexpr std::int64_t setupBytes = 900, channelRecordBytes = 75, sampleBytes = 2;

std::uint64_t little(std::string_view bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
  return value;
}

// Floor division, as Python's //, for a numerator that may be negative.
std::int64_t floorDivide(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

bool cntEventEntries(std::string_view table, int type, int channels, double rate, std::int64_t frames,
                     std::vector<RecordingEvent>& events, std::string& cause) {
  if (type < 1 || type > 3) {
    cause = "the event table is of type " + std::to_string(type) + ", not 1, 2 or 3";
    return false;
  }
  const std::size_t entryBytes = type == 1 ? 8 : 19;
  if (table.size() % entryBytes != 0) {
    cause = "the event table's " + std::to_string(table.size()) + " bytes are no whole number of " +
            std::to_string(entryBytes) + "-byte entries";
    return false;
  }
  if (table.size() / entryBytes > maxRecordingEvents) {
    cause = "more than " + std::to_string(maxRecordingEvents) + " events";
    return false;
  }
  if (channels <= 0) {
    cause = "the file has no channels";
    return false;
  }
  const std::int64_t frameBytes = sampleBytes * channels;
  const std::int64_t samplesStart = setupBytes + channelRecordBytes * channels;
  for (std::size_t at = 0; at < table.size(); at += entryBytes) {
    const auto stimType = static_cast<std::uint16_t>(little(table, at, 2));
    std::int64_t offset = static_cast<std::int32_t>(little(table, at + 4, 4));
    // A table of type 3 counts its offsets in samples, which MNE takes to
    // bytes before it takes the header off, as for the other types.
    if (type == 3) offset *= frameBytes;
    // The offset points past the event's sample: the onset is one before it.
    const std::int64_t frame = floorDivide(offset - samplesStart, frameBytes) - 1;
    if (frame < 0 || frame >= frames) continue;
    RecordingEvent event;
    event.frame = frame;
    if (type != 1) {
      float latency = 0;
      const std::uint32_t bits = static_cast<std::uint32_t>(little(table, at + 12, 4));
      std::memcpy(&latency, &bits, sizeof latency);
      const double duration = std::nearbyint(double(latency) * rate);
      if (std::isfinite(duration) && duration > 0)
        event.duration = static_cast<std::int64_t>(std::min(duration, static_cast<double>(frames)));
    }
    event.description = std::to_string(stimType);
    events.push_back(std::move(event));
  }
  return true;
}

RecordingStatus cntEvents(const std::string& path, double rate, std::int64_t frames,
                          std::vector<RecordingEvent>& events, std::string& cause) {
  const auto failed = [&](const std::string& words, RecordingStatus status) {
    cause = path + ": cannot read its events: " + words;
    return status;
  };
  std::ifstream in(path, std::ios::binary);
  std::string setup(setupBytes, '\0');
  if (!in.read(setup.data(), setupBytes)) return failed("the file ends inside its setup record", RecordingStatus::unreadable);
  const int channels = static_cast<int>(little(setup, 370, 2));
  const auto tablePlace = static_cast<std::int32_t>(little(setup, 886, 4));
  std::string head(9, '\0');
  in.seekg(tablePlace);
  if (tablePlace < 0 || !in.read(head.data(), 9))
    return failed("the file ends inside the head of its event table", RecordingStatus::unreadable);
  const auto tableBytes = static_cast<std::int32_t>(little(head, 1, 4));
  // The table's length is held to what the file has after its head.
  in.seekg(0, std::ios::end);
  const std::streamoff fileBytes = in.tellg();
  if (tableBytes < 0 || fileBytes < 0 || tableBytes > fileBytes - tablePlace - 9)
    return failed("the event table claims " + std::to_string(tableBytes) + " bytes, more than the file holds",
                  RecordingStatus::unreadable);
  // Never more than the most events, whatever the file's size.
  if (static_cast<std::uint64_t>(tableBytes) > std::uint64_t{19} * maxRecordingEvents)
    return failed("more than " + std::to_string(maxRecordingEvents) + " events", RecordingStatus::unreadable);
  std::string table(static_cast<std::size_t>(tableBytes), '\0');
  in.seekg(tablePlace + 9);
  if (!in.read(table.data(), tableBytes)) return failed("the file ends inside its event table", RecordingStatus::unreadable);
  std::string what;
  if (!cntEventEntries(table, static_cast<unsigned char>(head[0]), channels, rate, frames, events, what))
    return failed(what, RecordingStatus::unreadable);
  annotationCodes(events, false);
  return RecordingStatus::ok;
}
