#pragma once
// Where a run's frames come from: a frame data file, read number by number,
// or a recording or a .npy array, whose frames are read at once (a
// recording's picked for the montage's channels).  Each gives its values
// frame-major, as the text format has them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "montage/montage.h"
#include "recordings/frame_start.h"
#include "recordings/recording.h"
#include "series/frame_reader.h"

// A frame count for frameSourceOpen that reads every frame there is.
inline constexpr std::int64_t everyFrame = -1;

struct FrameSource {
  std::FILE* file = nullptr;      // a frame data file, read through reader
  FrameReader* reader = nullptr;
  // or a recording's or a .npy array's frames, montage channels each,
  // blockValues of them, in a block from malloc that a loader may take over
  // whole as its series' own (frameSourceTakeBlock) rather than copy.  An
  // array's values end early, inside a frame too, where one is no float.
  float* block = nullptr;
  std::size_t blockValues = 0;
  std::size_t next = 0;
  std::int64_t firstFrame = 0;    // the frame of the file the run starts with
  double samplingRate = 0;        // a recording's, or the rate given for a frame file; 0: none
  bool recording = false;         // values in microvolts, from a recording
  std::string recordingPath;      // the recording's file, as the system names it
  std::string stopCause;          // why the values end early (a .npy value that is no float), or ""
  std::vector<std::string> labels;  // a recording's label of each montage channel, "" where it has none
  int openError = 0;              // the system's error number when the file cannot be opened

  FrameSource() = default;
  FrameSource(const FrameSource&) = delete;
  FrameSource& operator=(const FrameSource&) = delete;
  ~FrameSource() {
    if (file) std::fclose(file);
    std::free(block);
  }
};

// The values a source held in memory when it was opened, however it holds them.
inline std::size_t frameSourceHeld(const FrameSource& s) { return s.blockValues; }

// The block of a recording or an array, none of it read yet, for the caller to let go with
// free; the first `used` of its values count as read, the rest as left
// unread, and none can be read any more.  Null for any other source.
[[nodiscard]] inline float* frameSourceTakeBlock(FrameSource& s, std::size_t used) {
  if (!s.block || s.next != 0 || used > s.blockValues) return nullptr;
  float* const taken = s.block;
  s.block = nullptr;
  s.next = used;
  return taken;
}

// cannotOpen: no plain file of that name can be opened (openError says why).
// stopped: stopAsked said so while a recording or a .npy array was read.
enum class FrameSourceOpen : std::int16_t { ok, cannotOpen, cannotRead, montageMismatch, noMemory, stopped };

// Opens the named file (as the form names it) and moves it to the start.  A
// recording or a .npy array has its frames from the start read now, at most
// `frames` of them (everyFrame: all); a frame data file gets reader and has
// the frames before the start skipped.  rateHz: the sampling rate of frame
// files (text or .npy), which carry none; with it their starts may be times.
// A file of a known format that is not read is refused with its name.  cause
// says what is wrong, without the file's name.  stopAsked is asked, on the
// caller's thread, now and then while frames are read at once.  openedAlready:
// the file opened as a recording by the caller, which is read from it rather
// than opened a second time (each opening starts the reader's process).
[[nodiscard]] FrameSourceOpen frameSourceOpen(FrameSource& source, std::string_view name, FrameReader& reader,
                                const Montage& montage, const FrameStart& start, std::int64_t frames,
                                std::string& cause, std::optional<double> rateHz = std::nullopt,
                                const std::function<bool()>& stopAsked = {}, Recording* openedAlready = nullptr);

inline bool frameSourceValue(FrameSource& s, float& value) {
  if (s.reader) return frameReadValue(*s.reader, value);
  if (!s.block || s.next == s.blockValues) return false;
  value = s.block[s.next++];
  return true;
}

// Where a source stopped inside a frame: at a word that is not a number or at
// the end of its values.
struct FrameStop {
  std::int64_t frame = 0;  // counted in the file, from 0
  int valuesRead = 0;      // of that frame
  bool atWord = false;
  std::string word;        // its first characters
  std::int64_t line = 0;   // from 1; 0 for a recording, which has no lines
  std::string cause;       // a value that is no number of a .npy array: what it is, or ""
};

// The stop of a source inside frame `frame` (from the start) after `channel` values.
FrameStop frameSourceStop(const FrameSource& source, std::int64_t frame, int channel);
// "'x' is not a number, in frame 7 (from 0) after 2 values, line 3", or that
// the file (the recording) ends there.
std::string frameStopText(const FrameStop& stop);
