#include "python/series_read.h"

#include <cerrno>
#include <climits>
#include <cstdio>

#include "recordings/frame_start.h"
#include "recordings/recording.h"

namespace {
// A recording read without a montage: all its data channels, by their labels.
SeriesReadResult recordingMontage(const std::string& path, Montage& montage, SeriesRead& read) {
  Recording recording;
  std::string cause;
  const RecordingStatus status = recordingOpen(path, recording, cause);
  if (status != RecordingStatus::ok) {
    read.cause = cause.starts_with(path + ": ") ? cause.substr(path.size() + 2) : cause;
    return status == RecordingStatus::noMemory ? SeriesReadResult::noMemory : SeriesReadResult::cannotRead;
  }
  if (recording.labels.size() > std::size_t(INT16_MAX)) {
    read.cause = "more data channels than a montage can have";
    return SeriesReadResult::cannotRead;
  }
  montage.channelCount = std::int16_t(recording.labels.size());
  montage.labels = recording.labels;
  montage.assignment.assign(recording.labels.size(), 0);
  montageFindUsedChannels(montage);
  return SeriesReadResult::ok;
}
}  // namespace

SeriesReadResult seriesRead(const std::string& path, const std::string& startText, std::int64_t frames,
                            const Montage* given, SeriesRead& read) {
  loadedSeriesRelease(read.loaded);
  read = SeriesRead{};
  FrameStart start;
  if (!parseFrameStart(startText, start, read.cause)) return SeriesReadResult::badRequest;
  Montage own;
  if (!given) {
    if (!recordingLooksLike(path)) {
      errno = 0;
      std::FILE* probe = std::fopen(path.c_str(), "rb");
      if (!probe) {
        read.error = errno;
        return SeriesReadResult::cannotOpen;
      }
      std::fclose(probe);
      read.cause = "a frame file does not say how many channels a frame has: give channels";
      return SeriesReadResult::badRequest;
    }
    if (const SeriesReadResult r = recordingMontage(path, own, read); r != SeriesReadResult::ok) return r;
  }
  const Montage& montage = given ? *given : own;
  SeriesOptions options;
  options.reading = SeriesOptions::Reading::eachAlone;
  options.scaled = false;
  SeriesFailure failure;
  const SeriesSource source{path, start, frames < 0 ? std::nullopt : std::optional<std::int64_t>(frames)};
  const SeriesLoad loaded = loadOneSeries(source, montage, options, read.loaded, failure);
  if (loaded != SeriesLoad::ok) read.cause = describeSeriesFailure(failure, FailureWords::interactive);
  switch (loaded) {
    case SeriesLoad::ok: break;
    case SeriesLoad::cannotOpen: read.error = failure.openError; return SeriesReadResult::cannotOpen;
    case SeriesLoad::cannotRead:
    case SeriesLoad::insideFrame:
    case SeriesLoad::noFrame: return SeriesReadResult::cannotRead;
    case SeriesLoad::montageMismatch:
    case SeriesLoad::nothingToRead: return SeriesReadResult::badRequest;
    case SeriesLoad::noMemory: return SeriesReadResult::noMemory;
  }
  read.labels = montage.labels;
  if (read.labels.empty())
    for (const std::string& label : read.loaded.labels)
      if (!label.empty()) {
        read.labels = read.loaded.labels;
        break;
      }
  return SeriesReadResult::ok;
}
