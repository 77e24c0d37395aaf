#include "python/series_read.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "platform/disk.h"
#include "recordings/frame_start.h"
#include "recordings/recording.h"
#include "series/butterworth.h"

namespace {
// A recording read without a montage: all its data channels, by their labels.
// The recording stays open for the loading, which reads it from there.
SeriesReadResult recordingMontage(const std::string& path, Montage& montage, Recording& recording, SeriesRead& read,
                                  const SeriesStop& stop) {
  std::string cause;
  const RecordingStatus status = recordingOpen(path, recording, cause, stop.asked);
  if (status == RecordingStatus::stopped) return SeriesReadResult::stopped;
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

// The module's callers give the preparation by these keywords.
constexpr PreparationNames keywordNames{"high_pass", "low_pass", "rate", "demean",
                                       "exclude=[\"", "\", \"",   "\"]"};

// Whether the filter can be made at the file's rate, checked before the file
// is read so that the request, not the file, takes the blame.  A recording
// that cannot be opened is left to the loading, which says why.  Each opening
// of a recording starts a reader process, so a recording is opened once: the
// one opened here (or before, when opened says so) stays open for the loading.
SeriesReadResult checkFilter(const std::string& path, const SeriesPreparation& preparation, Recording& recording,
                             bool& opened, SeriesRead& read, const SeriesStop& stop) {
  if (!preparation.band.any()) return SeriesReadResult::ok;
  double rate = preparation.rateHz;
  if (const RecordingFormat format = recordingFormatOfFile(path); !opened && format != RecordingFormat::none) {
    std::string cause;
    const RecordingStatus status = recordingOpen(path, format, recording, cause, {}, stop.asked);
    if (status == RecordingStatus::stopped) return SeriesReadResult::stopped;
    if (status != RecordingStatus::ok) return SeriesReadResult::ok;
    opened = true;
  }
  if (opened) rate = recording.samplingRateHz;
  std::vector<FilterSection> sections;
  SeriesFailure failure;
  failure.kind = SeriesLoad::cannotRead;
  failure.filterDesign = designButterworth(preparation.band, rate, sections, failure.filter);
  if (failure.filterDesign == FilterDesign::designed) return SeriesReadResult::ok;
  // Said as the loader says it when it comes to the filter itself.
  read.cause = describeSeriesFailure(failure, keywordNames);
  return SeriesReadResult::badRequest;
}
}  // namespace

SeriesReadResult seriesRead(const std::string& path, const std::string& startText, std::int64_t frames,
                            const Montage* given, const SeriesPreparation& preparation, SeriesRead& read,
                            const SeriesStop& stop) {
  read = SeriesRead{};
  FrameStart start;
  if (!parseFrameStart(startText, start, read.cause)) return SeriesReadResult::badRequest;
  Montage own;
  Recording recording;
  bool opened = false;
  if (!given) {
    if (!recordingLooksLike(path)) {
      int fd = -1;
      switch (regularFileOpenRead(path, fd, read.error)) {
        case RegularOpen::opened: close(fd); break;
        case RegularOpen::cannotOpen:
        case RegularOpen::notRegular: return SeriesReadResult::cannotOpen;  // the error says which
      }
      read.cause = "a frame file does not say how many channels a frame has: give channels";
      return SeriesReadResult::badRequest;
    }
    if (const SeriesReadResult r = recordingMontage(path, own, recording, read, stop); r != SeriesReadResult::ok)
      return r;
    opened = true;
  }
  if (const SeriesReadResult r = checkFilter(path, preparation, recording, opened, read, stop);
      r != SeriesReadResult::ok)
    return r;
  const Montage& montage = given ? *given : own;
  SeriesOptions options;
  options.preparation = preparation;
  options.reading = SeriesOptions::Reading::eachAlone;
  options.scaled = false;
  options.names = keywordNames;
  SeriesFailure failure;
  const SeriesSource source{path, start, frames < 0 ? std::nullopt : std::optional<std::int64_t>(frames)};
  const SeriesLoad loaded =
      loadOneSeries(source, montage, options, read.loaded, failure, stop, opened ? &recording : nullptr);
  if (loaded != SeriesLoad::ok) read.cause = describeSeriesFailure(failure, keywordNames);
  switch (loaded) {
    case SeriesLoad::ok: break;
    case SeriesLoad::cannotOpen: read.error = failure.openError; return SeriesReadResult::cannotOpen;
    case SeriesLoad::cannotRead:
    case SeriesLoad::insideFrame:
    case SeriesLoad::noFrame: return SeriesReadResult::cannotRead;
    case SeriesLoad::stopped: return SeriesReadResult::stopped;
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
