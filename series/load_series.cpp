#include "series/load_series.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "matrix/matrix.h"
#include "series/channel_means.h"
#include "series/channel_variance.h"
#include "series/epochs.h"
#include "recordings/recording_events.h"

namespace {
// The stop request as the readers of one load see it: only the thread that
// runs the load asks it (a front end's keyboard belongs to that thread); a
// reader on a thread of its own sees the answer.
struct Stopping {
  explicit Stopping(const SeriesStop& request) : stop(request) {}
  const SeriesStop& stop;
  std::atomic<bool> fired{false};
  // A reader on another thread that comes to a look at the request has the
  // thread that runs the load ask it on its behalf, and sees the answer at
  // its next look.
  std::mutex mutex;
  std::condition_variable changed;
  bool askDue = false;     // under mutex
  bool otherDone = false;  // under mutex: the other thread's reader has ended
};

// Asked about as often as the keyboard needs to feel an Esc at once while
// a large file is parsed, seldom enough to cost nothing measurable.
constexpr std::int64_t stopAskedValues = std::int64_t{1} << 16;

bool stopNow(Stopping& stopping, bool caller) {
  if (!stopping.stop.asked) return false;
  if (!caller) {
    const std::lock_guard<std::mutex> lock(stopping.mutex);
    stopping.askDue = true;
    stopping.changed.notify_all();
  } else if (!stopping.fired.load(std::memory_order_relaxed) && stopping.stop.asked()) {
    stopping.fired.store(true, std::memory_order_relaxed);
  }
  return stopping.fired.load(std::memory_order_relaxed);
}

struct Source {
  FrameSource source;
  std::unique_ptr<FrameReader> reader;
  LoadedSeries* loaded = nullptr;
  std::int64_t capacity = 0;  // frames
  std::int64_t bound = 0;     // frames the file can hold at most, plus one that can only be partial
  std::optional<std::int64_t> limit;
  int number = 0;             // 1 or 2
  Stopping* stopping = nullptr;
  bool caller = true;           // read on the thread that runs the load
  std::int64_t sinceAsked = 0;  // values read since the stop request was last asked
  Recording* openedAlready = nullptr;  // the caller's, read rather than opened again
};

// Whether the load is to stop, asked once every stopAskedValues values.
bool stopDue(Source& s, int values) {
  s.sinceAsked += values;
  if (s.sinceAsked < stopAskedValues) return false;
  s.sinceAsked = 0;
  return stopNow(*s.stopping, s.caller);
}

SeriesLoad fail(SeriesFailure& failure, SeriesLoad kind, int file) {
  failure.kind = kind;
  failure.file = file;
  return kind;
}

SeriesLoad open(Source& s, const SeriesSource& from, const Montage& montage, std::optional<double> rate,
                SeriesFailure& failure) {
  const int channels = montage.channelCount;
  s.reader = std::unique_ptr<FrameReader>(new (std::nothrow) FrameReader);
  if (!s.reader) return fail(failure, SeriesLoad::noMemory, s.number);
  const std::int64_t mostFrames = INT_MAX / channels;
  const std::int64_t toRead = s.limit ? std::min(*s.limit, mostFrames) : mostFrames;
  Stopping& stopping = *s.stopping;
  const std::function<bool()> stopAsked = [&stopping] { return stopNow(stopping, true); };
  switch (frameSourceOpen(s.source, from.name, *s.reader, montage, from.start, toRead, failure.cause, rate,
                          stopping.stop.asked ? stopAsked : std::function<bool()>{}, s.openedAlready)) {
    case FrameSourceOpen::ok: break;
    case FrameSourceOpen::cannotOpen:
      failure.openError = s.source.openError;
      return fail(failure, SeriesLoad::cannotOpen, s.number);
    case FrameSourceOpen::cannotRead: return fail(failure, SeriesLoad::cannotRead, s.number);
    case FrameSourceOpen::montageMismatch: return fail(failure, SeriesLoad::montageMismatch, s.number);
    case FrameSourceOpen::noMemory: return fail(failure, SeriesLoad::noMemory, s.number);
    case FrameSourceOpen::stopped: return fail(failure, SeriesLoad::stopped, s.number);
  }
  failure.cause.clear();
  s.bound = mostFrames;
  if (!s.source.reader) {
    // A recording's or an array's frames are all read already; an array's
    // value that is no float ends them inside a frame, which counts.
    s.bound = std::int64_t((frameSourceHeld(s.source) + std::size_t(channels) - 1) / std::size_t(channels));
  } else {
    struct stat st {};
    if (fstat(fileno(s.source.file), &st) == 0 && S_ISREG(st.st_mode))
      s.bound = std::min<std::int64_t>(mostFrames, (std::int64_t(st.st_size) + 1) / 2 / channels + 1);
  }
  if (s.limit) s.bound = std::min(s.bound, *s.limit);
  return SeriesLoad::ok;
}

// Room for frame f; doubling keeps the copies few, the bound keeps the block
// no larger than the file can fill.
bool roomFor(Source& s, std::int64_t f, int channels, SeriesFailure& failure) {
  if (f < s.capacity) return true;
  std::int64_t next = std::max<std::int64_t>(64, s.capacity * 2);
  next = std::min(next, std::max(s.bound, f + 1));
  MapSeries& series = s.loaded->series;
  void* grown = std::realloc(series.values, std::size_t(next) * std::size_t(channels) * sizeof(float));
  if (!grown) {
    fail(failure, SeriesLoad::noMemory, s.number);
    failure.frames = next;
    failure.channels = channels;
    return false;
  }
  series.values = static_cast<float*>(grown);
  s.capacity = next;
  return true;
}

SeriesLoad stopped(Source& s, SeriesLoad kind, std::int64_t frame, int valuesRead, SeriesFailure& failure) {
  failure.stop = frameSourceStop(s.source, frame, valuesRead);
  return fail(failure, kind, s.number);
}

float* mapAt(Source& s, std::int64_t f, int channels) {
  return s.loaded->series.values + std::size_t(f) * std::size_t(channels);
}

bool atEnd(FrameSource& source) {
  return source.reader ? frameReaderAtEnd(*source.reader) : source.next == frameSourceHeld(source);
}

// A recording's or an array's frames become the series' own block, the
// first `frames` of them kept, rather than a copy; false where the source
// holds no such block, fewer values than that (an array's that end inside a
// frame), or the series has begun one of its own.
bool takeBlock(Source& s, std::int64_t frames, int channels) {
  MapSeries& series = s.loaded->series;
  if (series.values || !s.source.block || s.source.next != 0) return false;
  float* const block = frameSourceTakeBlock(s.source, std::size_t(frames) * std::size_t(channels));
  if (!block) return false;
  series.values = block;
  s.capacity = frames;
  series.frames = int(frames);
  // Frames left out are given back, where the block is large enough for
  // the system to take them.
  if (frames > 0 && std::size_t(frames) * std::size_t(channels) < frameSourceHeld(s.source))
    if (void* fitted = std::realloc(block, std::size_t(frames) * std::size_t(channels) * sizeof(float)))
      series.values = static_cast<float*>(fitted);
  return true;
}

// The frames a limit or the other file of a lockstep load left unread.
void noteLeftOut(Source& s, std::int64_t frames, const char* why, bool readAheadLeft = false) {
  if (readAheadLeft || !atEnd(s.source)) s.loaded->leftOut.push_back("the frames from " + std::to_string(frames) + " on: " + why);
}

// One file up to its limit, the maps as they are in the file.
SeriesLoad readAlone(Source& s, const Montage& montage, SeriesFailure& failure) {
  const int channels = montage.channelCount;
  // An array whose values end inside a frame is read frame by frame, to
  // its fault there.
  if (s.source.block && s.bound > 0 && takeBlock(s, s.bound, channels)) {
    if (s.bound == s.limit) noteLeftOut(s, s.bound, "beyond the frame limit");
    return SeriesLoad::ok;
  }
  std::int64_t f = 0;
  for (; f < s.bound; ++f) {
    if (stopDue(s, channels)) return fail(failure, SeriesLoad::stopped, s.number);
    if (!roomFor(s, f, channels, failure)) return failure.kind;
    float* map = mapAt(s, f, channels);
    int c = 0;
    while (c < channels && frameSourceValue(s.source, map[c])) ++c;
    if (c == 0) break;
    if (c < channels) return stopped(s, SeriesLoad::insideFrame, f, c, failure);
  }
  s.loaded->series.frames = int(f);
  if (f > 0 && f == s.limit) noteLeftOut(s, f, "beyond the frame limit");
  return SeriesLoad::ok;
}

// Each file alone: a file without a frame is named only once both are read,
// so that a fault inside the other one is said first.
// The two do not wait for each other: file 2 is read on a thread of its own
// (a recording's frames are in memory already), and a fault in file 1 still
// comes first.
SeriesLoad readEachAlone(Source (&s)[2], const Montage& montage, SeriesFailure& failure) {
  SeriesFailure failure2;
  SeriesLoad read2 = SeriesLoad::ok;
  std::thread reader2;
  Stopping& stopping = *s[0].stopping;
  try {
    s[1].caller = false;
    reader2 = std::thread([&] {
      read2 = readAlone(s[1], montage, failure2);
      const std::lock_guard<std::mutex> lock(stopping.mutex);
      stopping.otherDone = true;
      stopping.changed.notify_all();
    });
  } catch (const std::system_error&) {
    // Without a thread, in turn.
    s[1].caller = true;
  }
  const SeriesLoad read1 = readAlone(s[0], montage, failure);
  if (reader2.joinable()) {
    // File 2 may still be read: its looks at the stop request are asked here.
    std::unique_lock<std::mutex> lock(stopping.mutex);
    for (;;) {
      stopping.changed.wait(lock, [&] { return stopping.otherDone || stopping.askDue; });
      if (!stopping.askDue) break;
      stopping.askDue = false;
      lock.unlock();
      (void)stopNow(stopping, true);
      lock.lock();
    }
    lock.unlock();
    reader2.join();
    // A stop asked for after file 2's last look still stops the load.
    if (stopping.fired.load(std::memory_order_relaxed)) return fail(failure, SeriesLoad::stopped, 2);
  } else if (read1 == SeriesLoad::ok)
    read2 = readAlone(s[1], montage, failure2);
  if (read1 != SeriesLoad::ok) return read1;
  if (read2 != SeriesLoad::ok) {
    failure = failure2;
    return read2;
  }
  for (Source& source : s)
    if (source.loaded->series.frames == 0) return stopped(source, SeriesLoad::noFrame, 0, 0, failure);
  return SeriesLoad::ok;
}

// The values of a frame data file parsed ahead on a thread of its own, a few
// chunks at most, so that the two files of a lockstep load are parsed side by
// side.  The values and where the file stops are the file's own; only after
// finish() may the source be looked at again.
class ReadAhead {
 public:
  explicit ReadAhead(FrameSource& source) : source_(source) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // Without a thread the values are read as they are asked for.
    }
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() { finish(); }

  bool next(float& value) {
    if (!thread_.joinable() && !finished_) return frameSourceValue(source_, value);
    if (at_ == taken_.size()) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return !chunks_.empty() || ended_; });
      if (chunks_.empty()) return false;
      taken_ = std::move(chunks_.front());
      chunks_.pop_front();
      at_ = 0;
      changed_.notify_all();
    }
    value = taken_[at_++];
    return true;
  }

  // Stops the reading; true when values were read that next() has not given.
  bool finish() {
    if (thread_.joinable()) {
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
      }
      changed_.notify_all();
      thread_.join();
    }
    finished_ = true;
    return at_ < taken_.size() || !chunks_.empty() || heldBack_;
  }

 private:
  static constexpr std::size_t chunkValues = 4096, mostChunks = 4;

  void run() {
    for (;;) {
      std::vector<float> chunk;
      chunk.reserve(chunkValues);
      float value;
      bool more = true;
      while (chunk.size() < chunkValues && (more = frameSourceValue(source_, value))) chunk.push_back(value);
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return chunks_.size() < mostChunks || cancelled_; });
      if (cancelled_) {
        heldBack_ = !chunk.empty();
        return;
      }
      if (!chunk.empty()) chunks_.push_back(std::move(chunk));
      ended_ = !more;
      changed_.notify_all();
      if (ended_) return;
    }
  }

  FrameSource& source_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<float>> chunks_;
  bool ended_ = false, cancelled_ = false, heldBack_ = false;  // under mutex_
  std::vector<float> taken_;  // the consumer's
  std::size_t at_ = 0;
  bool finished_ = false;
};

// Two recordings or arrays read together: the frames both have, each block
// taken over as it is, with what the reading value by value would have left
// unread of them (file 1's next value is read before file 2 is found to have
// none); frames and ended1 as that reading sets them.  False, nothing done,
// unless both sources hold such blocks of whole frames (an array's values
// that end inside a frame are a fault that reading finds).
bool takeBothBlocks(Source& s1, Source& s2, std::int64_t bound, int channels, std::int64_t& frames, bool& ended1) {
  MapSeries &series1 = s1.loaded->series, &series2 = s2.loaded->series;
  if (!s1.source.block || !s2.source.block || series1.values || series2.values) return false;
  const std::size_t width = std::size_t(channels);
  if (frameSourceHeld(s1.source) % width != 0 || frameSourceHeld(s2.source) % width != 0) return false;
  const auto held = [&](const Source& s) { return std::int64_t(frameSourceHeld(s.source) / width); };
  frames = std::min({held(s1), held(s2), bound});
  ended1 = frames < bound && frames == held(s1);
  const bool ended2First = frames < bound && !ended1 && frames == held(s2);
  if (frames > 0) {
    series1.values = frameSourceTakeBlock(s1.source, std::size_t(frames) * width + (ended2First ? 1 : 0));
    series2.values = frameSourceTakeBlock(s2.source, std::size_t(frames) * width);
    s1.capacity = s2.capacity = frames;
  }
  return true;
}

SeriesLoad readLockstep(Source& s1, Source& s2, const Montage& montage, SeriesFailure& failure) {
  const int channels = montage.channelCount;
  const std::int64_t bound = std::max(s1.bound, s2.bound);
  std::int64_t f = 0;
  bool ended1 = false;
  // File 2 is parsed ahead while file 1 is parsed here; a recording's values
  // are in memory already.
  std::optional<ReadAhead> ahead;
  if (s2.source.reader) ahead.emplace(s2.source);
  const auto value2 = [&](float& value) { return ahead ? ahead->next(value) : frameSourceValue(s2.source, value); };
  bool aheadLeft = false;
  const auto finish2 = [&] {
    if (ahead) aheadLeft = ahead->finish();
  };
  const bool taken = takeBothBlocks(s1, s2, bound, channels, f, ended1);
  for (; !taken && f < bound; ++f) {
    if (stopDue(s1, channels)) {
      finish2();
      return fail(failure, SeriesLoad::stopped, s1.number);
    }
    if (!roomFor(s1, f, channels, failure) || !roomFor(s2, f, channels, failure)) return failure.kind;
    float* map1 = mapAt(s1, f, channels);
    float* map2 = mapAt(s2, f, channels);
    int c = 0;
    for (; c < channels; ++c) {
      if (!frameSourceValue(s1.source, map1[c])) {
        ended1 = true;
        break;
      }
      if (!value2(map2[c])) break;
    }
    if (c == 0) break;
    if (c < channels) {
      finish2();
      return stopped(ended1 ? s1 : s2, SeriesLoad::insideFrame, f, c, failure);
    }
  }
  finish2();
  // Without a frame, the file that had nothing left is the one to blame.
  if (f == 0) return stopped(ended1 || f >= bound ? s1 : s2, SeriesLoad::noFrame, 0, 0, failure);
  s1.loaded->series.frames = s2.loaded->series.frames = int(f);
  if (f == s1.limit) {
    noteLeftOut(s1, f, "beyond the frame limit");
    noteLeftOut(s2, f, "beyond the frame limit", aheadLeft);
  } else {
    Source& longer = ended1 ? s2 : s1;
    noteLeftOut(longer, f, "the other file ends there", &longer == &s2 && aheadLeft);
  }
  return SeriesLoad::ok;
}

void describeSource(LoadedSeries& loaded, const FrameSource& source) {
  loaded.firstFrame = source.firstFrame;
  loaded.labels = source.labels;
  if (source.samplingRate > 0) loaded.samplingRate = source.samplingRate;
}

std::string hertz(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g Hz", value);
  return text;
}

SeriesLoad refuse(Source& s, const std::string& cause, SeriesFailure& failure) {
  failure.cause = cause;
  return fail(failure, SeriesLoad::cannotRead, s.number);
}

// The series, read whole, becomes the average of its epochs around the
// recording's events; its frame 0 is the window's first frame.
SeriesLoad averageOfEpochs(Source& s, const Montage& montage, const EpochRequest& request, SeriesFailure& failure) {
  if (!s.source.recording)
    return refuse(s, "epochs need a recording's events, and this is a frame file", failure);
  std::vector<RecordingEvent> events;
  double rate = 0;
  std::string cause;
  if (recordingEventsOfFile(s.source.recordingPath, events, rate, cause) != RecordingStatus::ok)
    return refuse(s, cause, failure);
  if (events.empty()) {
    Recording probe;
    const bool status = recordingOpen(s.source.recordingPath, probe, cause) == RecordingStatus::ok &&
                        probe.format == RecordingFormat::bdf && !recordingHasStatusChannel(probe);
    return refuse(s,
                  status ? "no events: a BDF file's codes come from its Status channel, which this one lacks"
                         : "no events: the recording has no markers, annotations or event table",
                  failure);
  }
  MapSeries& series = s.loaded->series;
  std::vector<float> average;
  EpochCounts counts;
  switch (averageEpochs(series.values, series.frames, series.channels, s.source.samplingRate, events,
                        montage.usedChannels, s.source.labels, request, average, counts, cause)) {
    case EpochResult::ok: break;
    case EpochResult::noMemory: return fail(failure, SeriesLoad::noMemory, s.number);
    default: return refuse(s, cause, failure);
  }
  std::memcpy(series.values, average.data(), average.size() * sizeof(float));
  series.frames = int(counts.frames);
  s.source.firstFrame = counts.firstFrame;
  counts.summary = epochCountsText(counts, request);
  counts.brief = epochCountsBrief(counts);
  s.loaded->notes.push_back(counts.summary);
  s.loaded->epochs = std::move(counts);
  return SeriesLoad::ok;
}

// A filtered file: read whole from its first frame, each used channel
// filtered in double precision and rounded back to floats, then the frames
// before its start dropped.  The frame limits are applied by the caller.
SeriesLoad readFiltered(Source& s, const SeriesSource& from, const Montage& montage, const SeriesPreparation& p,
                        SeriesFailure& failure) {
  const std::optional<double> givenRate = p.rateHz > 0 ? std::optional<double>(p.rateHz) : std::nullopt;
  const std::optional<std::int64_t> limit = s.limit;
  s.limit.reset();  // the whole file, whatever is taken of it
  struct Restore {
    Source& s;
    std::optional<std::int64_t> limit;
    ~Restore() { s.limit = limit; }
  } restore{s, limit};
  if (const SeriesLoad opened = open(s, SeriesSource{from.name, FrameStart{}, std::nullopt}, montage, givenRate, failure);
      opened != SeriesLoad::ok)
    return opened;
  if (const SeriesLoad read = readAlone(s, montage, failure); read != SeriesLoad::ok) return read;
  MapSeries& series = s.loaded->series;
  if (series.frames == 0) return stopped(s, SeriesLoad::noFrame, 0, 0, failure);
  const double rate = s.source.samplingRate;
  std::vector<FilterSection> sections;
  const std::optional<EpochRequest>& epochs = p.epochs[std::size_t(s.number - 1)];
  if (p.band.any()) {
    failure.filterDesign = designButterworth(p.band, rate, sections, failure.filter);
    if (failure.filterDesign != FilterDesign::designed) return fail(failure, SeriesLoad::cannotRead, s.number);
  }
  const std::int64_t frames = series.frames;
  const std::size_t channels = std::size_t(series.channels);
  std::vector<double> samples;
  try {
    samples.resize(std::size_t(frames));
  } catch (const std::bad_alloc&) {
    return fail(failure, SeriesLoad::noMemory, s.number);
  }
  // A long recording's channel takes a good part of a second to filter: the
  // filter looks at the request on its way too.
  Stopping& stopping = *s.stopping;
  const bool caller = s.caller;
  const std::function<bool()> stopAsked = [&stopping, caller] { return stopNow(stopping, caller); };
  for (const int c : p.band.any() ? montage.usedChannels : std::vector<int>{}) {
    if (stopNow(stopping, caller)) return fail(failure, SeriesLoad::stopped, s.number);
    for (std::int64_t f = 0; f < frames; ++f) samples[std::size_t(f)] = series.values[std::size_t(f) * channels + std::size_t(c)];
    const FilterRun run = filterForwardBackward(sections, samples, stopping.stop.asked ? stopAsked : std::function<bool()>{});
    if (run == FilterRun::stopped) return fail(failure, SeriesLoad::stopped, s.number);
    if (run == FilterRun::tooShort)
      return refuse(s,
                    std::to_string(frames) + " frames are too few for the filter, which needs more than " +
                        std::to_string(filterPadding(sections)),
                    failure);
    for (std::int64_t f = 0; f < frames; ++f) {
      // Values near the float maximum may overshoot it: never a NaN or an infinity as a map's value.
      const float value = static_cast<float>(samples[std::size_t(f)]);
      if (!std::isfinite(value))
        return refuse(s,
                      "the filtered value of frame " + std::to_string(f) + " (from 0), channel " + std::to_string(c) +
                          " is not a finite 32-bit float",
                      failure);
      series.values[std::size_t(f) * channels + std::size_t(c)] = value;
    }
  }
  if (const std::int64_t settling = filterSettling(sections, filterSettlingLimit); settling > frames)
    s.loaded->notes.push_back(filterSettlingNote(settling, frames, rate, p.band));
  if (epochs) return averageOfEpochs(s, montage, *epochs, failure);
  std::int64_t first = 0;
  std::string cause;
  if (!resolveFrameStart(from.start, rate, first, cause)) return refuse(s, cause, failure);
  if (first >= frames)
    return refuse(s,
                  "the start, frame " + std::to_string(first) + ", is beyond the end of the file (" +
                      std::to_string(frames) + (frames == 1 ? " frame)" : " frames)"),
                  failure);
  if (first > 0)
    std::memmove(series.values, series.values + std::size_t(first) * channels,
                 std::size_t(frames - first) * channels * sizeof(float));
  series.frames = int(frames - first);
  s.source.firstFrame = first;
  return SeriesLoad::ok;
}

// What the channels need after loading, before the maps are scaled: their
// means removed, or a word when a recording's offsets dominate its maps.
// What scaling divides each map by, kept so that the maps figures can give
// the map in the file's unit: the root mean square over the used channels of
// the map less their mean under the average reference.  A map the scaling
// leaves as it is (all zero) keeps 1.
// False when the stop request said stop, looked at every stopAskedValues
// values.
bool keepUnitScales(LoadedSeries& loaded, const FrameSource& source, const Montage& montage,
                    const SeriesOptions& options, Stopping& stopping) {
  MapSeries& series = loaded.series;
  series.unit = source.recording ? MapUnit::microvolts : MapUnit::file;
  series.unitScale.clear();
  if (!options.scaled || montage.usedChannels.empty()) return true;
  try {
    series.unitScale.resize(std::size_t(series.frames));
  } catch (const std::bad_alloc&) {
    series.unitScale.clear();  // the figures give the scaled maps then
    return true;
  }
  const double used = double(montage.usedChannels.size());
  const std::int64_t framesBetweenLooks = std::max<std::int64_t>(1, stopAskedValues / std::int64_t(used));
  for (int f = 0; f < series.frames; ++f) {
    if (f % framesBetweenLooks == framesBetweenLooks - 1 && stopNow(stopping, true)) return false;
    const float* map = mapOf(series, f);
    double mean = 0;
    if (options.averageReference) {
      for (const int c : montage.usedChannels) mean += double(map[c]);
      mean /= used;
    }
    double squares = 0;
    for (const int c : montage.usedChannels) squares += (double(map[c]) - mean) * (double(map[c]) - mean);
    const double rms = std::sqrt(squares / used);
    series.unitScale[std::size_t(f)] = rms > 0 ? rms : 1.0;
  }
  return true;
}

// False when the stop request said stop.
bool prepareChannels(LoadedSeries& loaded, const FrameSource& source, const Montage& montage,
                     const SeriesOptions& options, Stopping& stopping) {
  MapSeries& series = loaded.series;
  const FrameBlock block{series.values, series.frames, series.channels};
  if (source.recording) {
    const std::function<bool()> stopAsked = [&stopping] { return stopNow(stopping, true); };
    const std::vector<NoisyChannel> channels = noisyChannels(block, montage.usedChannels, source.labels,
                                                             stopping.stop.asked ? stopAsked : std::function<bool()>{});
    if (stopping.fired.load(std::memory_order_relaxed)) return false;
    const std::string noisy = noisyChannelWarning(channels, options.names);
    if (!noisy.empty()) loaded.notes.push_back(noisy);
  }
  if (options.preparation.demean) {
    demeanChannels(block);
  } else if (!options.preparation.band.any() && source.recording) {
    // Only a recording comes off an amplifier as it is; a frame file holds
    // what its maker chose to keep, offsets included.
    const ChannelOffsets offsets = channelOffsets(block, montage.usedChannels);
    if (offsetsDominate(offsets)) loaded.notes.push_back(offsetWarning(offsets, true, options.names));
  }
  return true;
}
// The used channels as prepared, before the scaling changes them in place.
// False when the memory cannot be had.
bool keepPreparedMaps(LoadedSeries& loaded, const Montage& montage, const SeriesOptions& options,
                      SeriesFailure& failure, int file) {
  loaded.prepared.clear();
  if (!options.keepPrepared) return true;
  const MapSeries& series = loaded.series;
  const std::size_t used = montage.usedChannels.size();
  try {
    loaded.prepared.resize(std::size_t(series.frames) * used);
  } catch (const std::bad_alloc&) {
    fail(failure, SeriesLoad::noMemory, file);
    failure.frames = series.frames;
    failure.channels = int(used);
    return false;
  }
  float* out = loaded.prepared.data();
  for (int f = 0; f < series.frames; ++f) {
    const float* map = mapOf(series, f);
    for (const int c : montage.usedChannels) *out++ = map[c];
  }
  return true;
}

// Why every map is 0 on the used channels, or "" when one is not: such
// maps have no pattern to correlate, and their matrix would be all zero.
std::string allZeroCause(const LoadedSeries& loaded, const FrameSource& source, const Montage& montage,
                         const SeriesOptions& options) {
  const MapSeries& series = loaded.series;
  for (std::int64_t f = 0; f < series.frames; ++f)
    for (const int c : montage.usedChannels)
      if (series.values[std::size_t(f) * std::size_t(series.channels) + std::size_t(c)] != 0) return "";
  const std::string all = "every map is 0 on all the used channels", demean(options.names.demean);
  if (options.preparation.demean && series.frames == 1)
    return all + ": " + demean +
           " takes from each channel its mean over the frames used, and of one frame that is the frame itself";
  if (options.preparation.demean)
    return all + ": each used channel is constant over the frames used, and " + demean + " makes it 0";
  if (source.recording)
    return all + ": the recording's values are 0 on every used channel over the frames used (a physical minimum "
                 "and maximum of 0 in its header make every sample 0)";
  return all + ": the file's values are 0 on every used channel";
}
}  // namespace

SeriesLoad loadSeries(const std::array<SeriesSource, 2>& sources, const Montage& montage,
                      const SeriesOptions& options, std::array<LoadedSeries, 2>& loaded, SeriesFailure& failure,
                      const SeriesStop& stop) {
  failure = SeriesFailure{};
  for (LoadedSeries& l : loaded) {
    l = LoadedSeries{};
    l.series.channels = montage.channelCount;
  }
  const bool lockstep = options.reading == SeriesOptions::Reading::lockstep;
  Stopping stopping{stop};
  Source s[2];
  for (int i = 0; i < 2; ++i) {
    s[i].stopping = &stopping;
    s[i].number = i + 1;
    s[i].loaded = &loaded[std::size_t(i)];
    s[i].limit = sources[std::size_t(lockstep ? 0 : i)].frameLimit;
  }
  SeriesLoad result = SeriesLoad::ok;
  const auto belowOneFrame = [](const Source& source) { return source.limit && *source.limit < 1; };
  if (montage.channelCount <= 0 || belowOneFrame(s[0]) || belowOneFrame(s[1])) {
    const Source& named = belowOneFrame(s[0]) || !belowOneFrame(s[1]) ? s[0] : s[1];
    result = fail(failure, SeriesLoad::nothingToRead, named.number);
    failure.frames = named.limit.value_or(0);
    failure.channels = montage.channelCount;
  }
  const SeriesPreparation& preparation = options.preparation;
  const std::optional<double> rate = preparation.rateHz > 0 ? std::optional<double>(preparation.rateHz) : std::nullopt;
  if (preparation.band.any() || preparation.epochs[0] || preparation.epochs[1]) {
    for (int i = 0; i < 2 && result == SeriesLoad::ok; ++i)
      result = readFiltered(s[i], sources[std::size_t(i)], montage, preparation, failure);
    // The limits as the reading would have applied them: in lockstep the
    // frames complete in both, up to file 1's limit.
    if (result == SeriesLoad::ok) {
      MapSeries &series1 = loaded[0].series, &series2 = loaded[1].series;
      if (lockstep) series1.frames = series2.frames = std::min(series1.frames, series2.frames);
      for (int i = 0; i < 2; ++i) {
        MapSeries& series = loaded[std::size_t(i)].series;
        if (s[i].limit && series.frames > *s[i].limit) series.frames = int(*s[i].limit);
      }
    }
  } else {
    for (int i = 0; i < 2 && result == SeriesLoad::ok; ++i)
      result = open(s[i], sources[std::size_t(i)], montage, rate, failure);
    if (result == SeriesLoad::ok)
      result = lockstep ? readLockstep(s[0], s[1], montage, failure) : readEachAlone(s, montage, failure);
  }
  if (result != SeriesLoad::ok) {
    for (LoadedSeries& l : loaded) l = LoadedSeries{};
    return result;
  }
  for (int i = 0; i < 2; ++i) {
    LoadedSeries& l = loaded[std::size_t(i)];
    describeSource(l, s[i].source);
    if (!prepareChannels(l, s[i].source, montage, options, stopping)) {
      for (LoadedSeries& each : loaded) each = LoadedSeries{};
      return fail(failure, SeriesLoad::stopped, i + 1);
    }
    if (std::string zero = allZeroCause(l, s[i].source, montage, options); !zero.empty()) {
      for (LoadedSeries& each : loaded) each = LoadedSeries{};
      failure.cause = std::move(zero);
      return fail(failure, SeriesLoad::cannotRead, i + 1);
    }
    if (!keepPreparedMaps(l, montage, options, failure, i + 1)) {
      for (LoadedSeries& each : loaded) each = LoadedSeries{};
      return SeriesLoad::noMemory;
    }
    if (!keepUnitScales(l, s[i].source, montage, options, stopping)) {
      for (LoadedSeries& each : loaded) each = LoadedSeries{};
      return fail(failure, SeriesLoad::stopped, i + 1);
    }
    // A montage's used channels are ascending within its channels, which is
    // all the scaling asks of them.
    if (options.scaled && !matrixNormaliseSeries(l.series.values, l.series.frames, l.series.channels,
                                                 montage.usedChannels, options.threads, options.averageReference)) {
      for (LoadedSeries& each : loaded) each = LoadedSeries{};
      return fail(failure, SeriesLoad::nothingToRead, i + 1);
    }
  }
  // One file given twice is spoken of once.
  if (sources[0].name == sources[1].name) {
    std::vector<std::string>& twice = loaded[1].notes;
    for (const std::string& note : loaded[0].notes) std::erase(twice, note);
  }
  // Frames are paired by their number: at two rates, pairs are not simultaneous.
  if (loaded[0].samplingRate && loaded[1].samplingRate && *loaded[0].samplingRate != *loaded[1].samplingRate)
    loaded[1].notes.push_back("sampled at " + hertz(*loaded[1].samplingRate) + ", file 1 at " +
                              hertz(*loaded[0].samplingRate) +
                              ": frames are paired by their number, so a pair is not one moment of both");
  return SeriesLoad::ok;
}

SeriesLoad loadOneSeries(const SeriesSource& source, const Montage& montage, const SeriesOptions& options,
                         LoadedSeries& loaded, SeriesFailure& failure, const SeriesStop& stop,
                         Recording* openedAlready) {
  failure = SeriesFailure{};
  loaded = LoadedSeries{};
  loaded.series.channels = montage.channelCount;
  Stopping stopping{stop};
  Source s;
  s.openedAlready = openedAlready;
  s.stopping = &stopping;
  s.number = 1;
  s.loaded = &loaded;
  s.limit = source.frameLimit;
  SeriesLoad result = SeriesLoad::ok;
  if (montage.channelCount <= 0 || (s.limit && *s.limit < 1)) {
    result = fail(failure, SeriesLoad::nothingToRead, 1);
    failure.frames = s.limit.value_or(0);
    failure.channels = montage.channelCount;
  }
  const SeriesPreparation& preparation = options.preparation;
  if (result == SeriesLoad::ok && (preparation.band.any() || preparation.epochs[0])) {
    result = readFiltered(s, source, montage, preparation, failure);
    if (result == SeriesLoad::ok && s.limit && loaded.series.frames > *s.limit) loaded.series.frames = int(*s.limit);
  } else if (result == SeriesLoad::ok) {
    const std::optional<double> rate = preparation.rateHz > 0 ? std::optional<double>(preparation.rateHz) : std::nullopt;
    result = open(s, source, montage, rate, failure);
    if (result == SeriesLoad::ok) result = readAlone(s, montage, failure);
  }
  if (result == SeriesLoad::ok && loaded.series.frames == 0) result = stopped(s, SeriesLoad::noFrame, 0, 0, failure);
  if (result == SeriesLoad::ok) {
    if (!prepareChannels(loaded, s.source, montage, options, stopping))
      result = fail(failure, SeriesLoad::stopped, 1);
    else if (!keepPreparedMaps(loaded, montage, options, failure, 1))
      result = SeriesLoad::noMemory;
    else if (!keepUnitScales(loaded, s.source, montage, options, stopping))
      result = fail(failure, SeriesLoad::stopped, 1);
  }
  if (result == SeriesLoad::ok && options.scaled &&
      !matrixNormaliseSeries(loaded.series.values, loaded.series.frames, loaded.series.channels,
                             montage.usedChannels, options.threads, options.averageReference))
    result = fail(failure, SeriesLoad::nothingToRead, 1);
  if (result != SeriesLoad::ok) {
    loaded = LoadedSeries{};
    return result;
  }
  describeSource(loaded, s.source);
  return SeriesLoad::ok;
}

std::string describeSeriesFailure(const SeriesFailure& f, const PreparationNames& names) {
  if (f.kind == SeriesLoad::cannotRead && f.filterDesign == FilterDesign::noRate)
    return "a filter needs the sampling rate, which a frame file does not carry: give it with " +
           std::string(names.rate) + "=HZ";
  if (f.kind == SeriesLoad::cannotRead && f.filterDesign == FilterDesign::badFrequency)
    return filterFaultText(f.filter, names.highPass, names.lowPass);
  switch (f.kind) {
    case SeriesLoad::cannotOpen: return "cannot open the file";
    case SeriesLoad::cannotRead: return f.cause;
    case SeriesLoad::montageMismatch: return f.cause;
    case SeriesLoad::insideFrame: return frameStopText(f.stop);
    case SeriesLoad::noFrame: return f.stop.atWord ? frameStopText(f.stop) : "not one complete frame from the start";
    case SeriesLoad::noMemory:
      if (!f.cause.empty()) return f.cause;
      return "no memory for " + std::to_string(f.frames) + " frames of " + std::to_string(f.channels) + " channels";
    case SeriesLoad::nothingToRead:
      return "nothing to read for " + std::to_string(f.frames) + " frames of " + std::to_string(f.channels) +
             " channels";
    case SeriesLoad::stopped: return "the loading was stopped";
    case SeriesLoad::ok: break;
  }
  return "unknown";
}
