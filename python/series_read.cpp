#include "python/series_read.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <new>

#include "recordings/frame_start.h"
#include "recordings/recording.h"
#include "viewer/frame_reader.h"
#include "viewer/frame_sources.h"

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
  read = SeriesRead{};
  FrameStart start;
  if (!parseFrameStart(startText, start, read.cause)) return SeriesReadResult::badRequest;
  Montage own;
  if (!given) {
    if (!recordingLooksLike(path)) {
      errno = 0;
      if (std::FILE* probe = std::fopen(path.c_str(), "rb")) {
        std::fclose(probe);
      } else {
        read.error = errno;
        return SeriesReadResult::cannotOpen;
      }
      read.cause = "a frame file does not say how many channels a frame has: give channels";
      return SeriesReadResult::badRequest;
    }
    if (const SeriesReadResult r = recordingMontage(path, own, read); r != SeriesReadResult::ok) return r;
  }
  const Montage& montage = given ? *given : own;
  const int channels = montage.channelCount;
  if (channels < 1) {
    read.cause = "no channel to read";
    return SeriesReadResult::badRequest;
  }
  const std::int64_t mostFrames = INT_MAX / channels;
  const std::int64_t limit = frames < 0 ? mostFrames : std::min(frames, mostFrames);
  std::unique_ptr<FrameReader> reader(new (std::nothrow) FrameReader);
  if (!reader) return SeriesReadResult::noMemory;
  FrameSource source;
  errno = 0;
  const FrameSourceOpen opened = frameSourceOpen(source, path, *reader, montage, start, limit, read.cause);
  read.error = errno;
  switch (opened) {
    case FrameSourceOpen::ok: break;
    case FrameSourceOpen::cannotOpen: return SeriesReadResult::cannotOpen;
    case FrameSourceOpen::cannotRead: return SeriesReadResult::cannotRead;
    case FrameSourceOpen::montageMismatch: return SeriesReadResult::badRequest;
    case FrameSourceOpen::noMemory: return SeriesReadResult::noMemory;
  }
  read.error = 0;
  read.channels = channels;
  read.labels = montage.labels;
  read.samplingRate = source.samplingRate;
  read.firstFrame = source.firstFrame;
  if (!source.reader) {
    read.values = std::move(source.values);
    return SeriesReadResult::ok;
  }
  // Each value takes at least one character and one separator, so the file's
  // size bounds what the values can need.
  std::int64_t bound = limit;
  struct stat st {};
  if (fstat(fileno(source.file), &st) == 0 && S_ISREG(st.st_mode))
    bound = std::min<std::int64_t>(bound, (std::int64_t(st.st_size) + 1) / 2 / channels + 1);
  try {
    read.values.reserve(std::size_t(bound) * std::size_t(channels));
    for (std::int64_t f = 0; f < limit; ++f) {
      int c = 0;
      float value;
      for (; c < channels && frameSourceValue(source, value); ++c) read.values.push_back(value);
      if (c == 0) break;
      if (c < channels) {
        read.cause = frameSourceStopCause(source, f, c);
        read.values.clear();
        return SeriesReadResult::cannotRead;
      }
    }
  } catch (const std::bad_alloc&) {
    return SeriesReadResult::noMemory;
  }
  return SeriesReadResult::ok;
}
