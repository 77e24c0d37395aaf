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
SeriesReadResult recordingMontage(const std::string& path, Montage& montage, double& rateHz, SeriesRead& read) {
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
  rateHz = recording.samplingRateHz;
  return SeriesReadResult::ok;
}

// The loader says what is wrong with a filter in the command line's terms;
// the module's callers name its keywords.
std::string keywordWords(std::string text) {
  static const std::pair<const char*, const char*> names[] = {
      {"--rate=HZ", "rate=HZ"}, {"--high-pass=", "high_pass="}, {"--low-pass=", "low_pass="}};
  for (const auto& [option, keyword] : names)
    for (std::size_t at = text.find(option); at != std::string::npos; at = text.find(option, at))
      text.replace(at, std::strlen(option), keyword);
  return text;
}

// Whether the filter can be made at the file's rate, checked before the file
// is read so that the request, not the file, takes the blame.  A recording
// that cannot be opened is left to the loading, which says why.  Each opening
// of a recording starts a reader process: recordingRate is the rate of one
// opened already, if any.
SeriesReadResult checkFilter(const std::string& path, const SeriesPreparation& preparation,
                             std::optional<double> recordingRate, SeriesRead& read) {
  if (!preparation.band.any()) return SeriesReadResult::ok;
  double rate = preparation.rateHz;
  if (recordingRate) {
    rate = *recordingRate;
  } else if (recordingLooksLike(path)) {
    Recording recording;
    std::string cause;
    if (recordingOpen(path, recording, cause) != RecordingStatus::ok) return SeriesReadResult::ok;
    rate = recording.samplingRateHz;
  }
  std::vector<FilterSection> sections;
  std::string cause;
  switch (designButterworth(preparation.band, rate, sections, cause)) {
    case FilterDesign::designed: return SeriesReadResult::ok;
    case FilterDesign::noRate:
      read.cause = "a filter needs the sampling rate, which a frame file does not carry: give it with rate=HZ";
      return SeriesReadResult::badRequest;
    case FilterDesign::badFrequency: read.cause = keywordWords(cause); return SeriesReadResult::badRequest;
  }
  return SeriesReadResult::ok;
}
}  // namespace

SeriesReadResult seriesRead(const std::string& path, const std::string& startText, std::int64_t frames,
                            const Montage* given, const SeriesPreparation& preparation, SeriesRead& read) {
  loadedSeriesRelease(read.loaded);
  read = SeriesRead{};
  FrameStart start;
  if (!parseFrameStart(startText, start, read.cause)) return SeriesReadResult::badRequest;
  Montage own;
  std::optional<double> recordingRate;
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
    double rate = 0;
    if (const SeriesReadResult r = recordingMontage(path, own, rate, read); r != SeriesReadResult::ok) return r;
    recordingRate = rate;
  }
  if (const SeriesReadResult r = checkFilter(path, preparation, recordingRate, read); r != SeriesReadResult::ok) return r;
  const Montage& montage = given ? *given : own;
  SeriesOptions options;
  options.preparation = preparation;
  options.reading = SeriesOptions::Reading::eachAlone;
  options.scaled = false;
  SeriesFailure failure;
  const SeriesSource source{path, start, frames < 0 ? std::nullopt : std::optional<std::int64_t>(frames)};
  const SeriesLoad loaded = loadOneSeries(source, montage, options, read.loaded, failure);
  if (loaded != SeriesLoad::ok) read.cause = keywordWords(describeSeriesFailure(failure, FailureWords::interactive));
  switch (loaded) {
    case SeriesLoad::ok: break;
    case SeriesLoad::cannotOpen: read.error = failure.openError; return SeriesReadResult::cannotOpen;
    case SeriesLoad::cannotRead:
    case SeriesLoad::insideFrame:
    case SeriesLoad::noFrame:
    case SeriesLoad::stopped:  // never asked to stop here
      return SeriesReadResult::cannotRead;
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
