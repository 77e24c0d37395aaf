/*
 * Reads two files into blocks of floats, frame after frame, and normalises the complete frames. A
 * Source ties a file's reader to the series it fills: open sets its bound, roomFor enlarges the
 * block, and readAlone or readLockstep fills it. What goes wrong is noted in a LoadFailure, which
 * loadFailureText puts into words. After a failure both series are empty; after a success the
 * caller frees them with loadedSeriesRelease.
 */
#include "batch/series_loading.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/disk.h"
#include "viewer/frame_loading.h"
#include "viewer/frame_reader.h"
#include "viewer/frame_sources.h"

namespace {
struct Source {
  FrameSource source;
  std::unique_ptr<FrameReader> reader;
  // Points into the caller's LoadedSeries, so the block of values outlives this Source.
  MapSeries* series = nullptr;
  std::int64_t capacity = 0;  // frames
  std::int64_t bound = 0;     // frames the file can hold at most, plus one that can only be partial
  int number = 0;             // 1 or 2
};

bool open(Source& s, const std::string& name, const Montage& montage, const FrameStart& start, std::int64_t limit,
          LoadFailure& failure) {
  const int channels = montage.channelCount;
  s.reader = std::unique_ptr<FrameReader>(new (std::nothrow) FrameReader);
  if (!s.reader) {
    failure.kind = LoadFailureKind::noMemory;
    return false;
  }
  // Keeps frames times channels within an int: 19 channels allow 2147483647 / 19 = 113025455
  // frames. The division needs at least one channel, which loadBatchSeries checks first.
  const std::int64_t mostFrames = INT_MAX / channels;
  errno = 0;
  const FrameSourceOpen opened = frameSourceOpen(s.source, name, *s.reader, montage, start,
                                                 limit == allFrames ? mostFrames : std::min(limit, mostFrames),
                                                 failure.cause);
  if (opened != FrameSourceOpen::ok) {
    failure.error = errno;
    failure.kind = opened == FrameSourceOpen::montageMismatch ? LoadFailureKind::montageMismatch
                   : opened == FrameSourceOpen::noMemory      ? LoadFailureKind::noMemory
                   : opened == FrameSourceOpen::cannotOpen    ? LoadFailureKind::cannotOpen
                                                              : LoadFailureKind::cannotRead;
    return false;
  }
  s.bound = mostFrames;
  if (!s.source.reader) {
    // A recording's frames are all read already.
    s.bound = std::int64_t(s.source.values.size() / std::size_t(channels));
  } else {
    struct stat st {};
    // A value in text takes at least one character and a separator, except after the last. So 100
    // bytes hold at most 50 values, which for 4 channels is 12 frames, and 13 with a partial one.
    // A pipe has no such size and keeps the general limit.
    if (fstat(fileno(s.source.file), &st) == 0 && S_ISREG(st.st_mode))
      s.bound = std::min<std::int64_t>(mostFrames, (std::int64_t(st.st_size) + 1) / 2 / channels + 1);
  }
  if (limit != allFrames) s.bound = std::min(s.bound, limit);
  return true;
}

// Room for frame f; doubling keeps the copies few, the bound keeps the block
// no larger than the file can fill.
bool roomFor(Source& s, std::int64_t f, int channels) {
  // The room goes from 0 to 64, then doubles, cut to the bound: with a bound of 100 it is 64, then
  // 100. In lockstep f can pass the smaller file's bound, and then f + 1 decides.
  if (f < s.capacity) return true;
  std::int64_t next = std::max<std::int64_t>(64, s.capacity * 2);
  next = std::min(next, std::max(s.bound, f + 1));
  void* grown = std::realloc(s.series->values, std::size_t(next) * std::size_t(channels) * sizeof(float));
  // The old block is still valid and still held by the series, so the release after a failure
  // frees it.
  if (!grown) return false;
  s.series->values = static_cast<float*>(grown);
  s.capacity = next;
  return true;
}

// Where reading stopped: the line, and the word there if it is not the end.
void locate(Source& s, LoadFailure& failure) {
  const FrameReader& r = *s.reader;
  failure.kind = LoadFailureKind::insideFrame;
  failure.line = 0;
  if (!s.source.reader) return;
  // Text left in the buffer means that reading stopped at a word and not at the end. The word is
  // cut at white space, at a zero byte, which strchr finds too, or after 24 characters.
  if (r.begin < r.end) {
    failure.kind = LoadFailureKind::notANumber;
    std::size_t end = r.begin;
    while (end < r.end && end - r.begin < 24 && !std::strchr(" \t\r\n\v\f", r.buffer[end])) ++end;
    failure.word.assign(r.buffer + r.begin, end - r.begin);
  }
  failure.line = frameReaderLine(r);
}

bool fail(Source& s, LoadFailure& failure, std::int64_t frame, int valuesRead) {
  failure.file = s.number;
  // The frame is counted from where reading began; with a first frame of 100, frame 5 is reported
  // as 105.
  failure.frame = s.source.firstFrame + frame;
  failure.valuesRead = valuesRead;
  locate(s, failure);
  return false;
}

bool noMemory(Source& s, LoadFailure& failure) {
  failure.kind = LoadFailureKind::noMemory;
  failure.file = s.number;
  return false;
}

// One file up to its limit; the frames read end up in the series.
bool readAlone(Source& s, const Montage& montage, bool averageReference, LoadFailure& failure) {
  const int channels = montage.channelCount;
  std::int64_t f = 0;
  for (; f < s.bound; ++f) {
    if (!roomFor(s, f, channels)) return noMemory(s, failure);
    float* map = s.series->values + std::size_t(f) * std::size_t(channels);
    int c = 0;
    while (c < channels && frameSourceValue(s.source, map[c])) ++c;
    // With no value for this frame, reading stops and the frames before it count. With some values
    // but not all, the frame is incomplete and the load fails.
    if (c == 0) break;
    if (c < channels) return fail(s, failure, f, c);
    normaliseMap(map, montage, averageReference);
  }
  s.series->frames = int(f);
  return true;
}

// Value by value, file 1 first, as the interactive run reads: a file that
// ends at a frame boundary ends both.
bool readLockstep(Source& s1, Source& s2, const Montage& montage, bool averageReference, LoadFailure& failure) {
  const int channels = montage.channelCount;
  // The larger bound, so that the shorter file ends the loop by running out and not by an
  // estimate.
  const std::int64_t bound = std::max(s1.bound, s2.bound);
  std::int64_t f = 0;
  bool ended1 = false;
  for (; f < bound; ++f) {
    if (!roomFor(s1, f, channels)) return noMemory(s1, failure);
    if (!roomFor(s2, f, channels)) return noMemory(s2, failure);
    float* map1 = s1.series->values + std::size_t(f) * std::size_t(channels);
    float* map2 = s2.series->values + std::size_t(f) * std::size_t(channels);
    int c = 0;
    for (; c < channels; ++c) {
      if (!frameSourceValue(s1.source, map1[c])) {
        // Remembers which file stopped, since c alone is the same for both.
        ended1 = true;
        break;
      }
      if (!frameSourceValue(s2.source, map2[c])) break;
    }
    // If file 2 stops here, file 1 has already given one value of this frame; it is dropped,
    // because f is not counted.
    if (c == 0) break;
    if (c < channels) return ended1 ? fail(s1, failure, f, c) : fail(s2, failure, f, c);
    normaliseMap(map1, montage, averageReference);
    normaliseMap(map2, montage, averageReference);
  }
  s1.series->frames = s2.series->frames = int(f);
  if (f == 0) {
    // The file that had nothing left is the one to blame.
    failure.kind = LoadFailureKind::noFrame;
    // f is 0 here, so f >= bound means that the loop was never entered, and file 1 is named.
    failure.file = ended1 || f >= bound ? 1 : 2;
    return false;
  }
  return true;
}
}  // namespace

void loadedSeriesRelease(LoadedSeries& s) {
  mapSeriesRelease(s.series);
  // Puts the rate and first frame back to their defaults along with the series.
  s = LoadedSeries{};
}

bool loadBatchSeries(const std::string& name1, const std::string& name2, const Montage& montage, bool lockstep,
                     std::int64_t limit1, std::int64_t limit2, LoadedSeries& series1, LoadedSeries& series2,
                     LoadFailure& failure, bool averageReference, const FrameStart& start1,
                     const FrameStart& start2) {
  failure = LoadFailure{};
  // Frees what an earlier load left, so both must be initialised before the call.
  loadedSeriesRelease(series1);
  loadedSeriesRelease(series2);
  const int channels = montage.channelCount;
  series1.series.channels = series2.series.channels = channels;
  Source s1, s2;
  s1.number = 1;
  s2.number = 2;
  s1.series = &series1.series;
  s2.series = &series2.series;
  bool ok = channels > 0;
  if (!ok) {
    failure.kind = LoadFailureKind::noFrame;
    failure.file = 1;
  }
  if (ok && !open(s1, name1, montage, start1, limit1, failure)) {
    failure.file = 1;
    ok = false;
  }
  // In lockstep limit2 is ignored and the limit of file 1 holds for both.
  if (ok && !open(s2, name2, montage, start2, lockstep ? limit1 : limit2, failure)) {
    failure.file = 2;
    ok = false;
  }
  if (ok)
    ok = lockstep ? readLockstep(s1, s2, montage, averageReference, failure)
                  : readAlone(s1, montage, averageReference, failure) && readAlone(s2, montage, averageReference, failure);
  // readLockstep reports an empty result itself; files read alone are checked here, file 1 first.
  if (ok && !lockstep) {
    for (Source* s : {&s1, &s2})
      if (s->series->frames == 0) {
        failure.kind = LoadFailureKind::noFrame;
        failure.file = s->number;
        ok = false;
        break;
      }
  }
  // A series that was read in full is released too when the other one fails.
  if (!ok) {
    loadedSeriesRelease(series1);
    loadedSeriesRelease(series2);
    return false;
  }
  // Recordings time their frames from the start.
  series1.samplingRate = s1.source.samplingRate;
  series2.samplingRate = s2.source.samplingRate;
  series1.firstFrame = s1.source.firstFrame;
  series2.firstFrame = s2.source.firstFrame;
  return true;
}

std::string loadFailureText(const LoadFailure& f) {
  const std::string reading = "ERROR: Reading error: ";
  // For example "frame 12 (from 0) after 3 values"; the line is added where it is known.
  const std::string where = "frame " + std::to_string(f.frame) + " (from 0) after " + std::to_string(f.valuesRead) +
                            (f.valuesRead == 1 ? " value" : " values");
  switch (f.kind) {
    case LoadFailureKind::cannotOpen:
      return reading + "cannot open the file" + (f.error != 0 ? std::string(": ") + std::strerror(f.error) : "");
    case LoadFailureKind::insideFrame:
      return reading + "the file ends inside " + where + (f.line > 0 ? ", line " + std::to_string(f.line) : "");
    case LoadFailureKind::notANumber:
      return reading + "'" + f.word + "' is not a number, in " + where +
             (f.line > 0 ? ", line " + std::to_string(f.line) : "");
    case LoadFailureKind::noFrame:
      return reading + "not one complete frame";
    case LoadFailureKind::noMemory:
      return "ERROR: Out of memory" + (f.cause.empty() ? "" : ": " + f.cause);
    case LoadFailureKind::cannotRead:
      return reading + f.cause;
    case LoadFailureKind::montageMismatch:
      return "ERROR: Montage file bad: " + f.cause;
    case LoadFailureKind::none:
      break;
  }
  return reading + "unknown";
}
