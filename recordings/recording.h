#pragma once
// Recordings made by EEG systems: EDF, EDF+, BDF, BDF+, GDF and BrainVision
// (the .vhdr header with its .eeg data and .vmrk markers beside it).
//
// A file is taken for a recording by its first bytes only, never by its name,
// so that a plain-text frame file is never read as one.  Only the data
// channels are offered: annotation, status, trigger and event channels, and
// channels whose unit is no voltage, are left out.  Every frame is one sample
// of every data channel, in microvolts.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum class RecordingFormat : std::int16_t { none, edf, bdf, gdf, brainVision };

enum class RecordingStatus : std::int16_t {
  ok,
  notRecording,    // the first bytes are none of the formats
  cannotOpen,      // the file cannot be opened or read
  unreadable,      // the signal library or our checks reject the file
  mixedRates,      // the data channels are sampled at different rates
  noDataChannels,  // no channel holds EEG
  startBeyondEnd,  // the first frame asked for is not in the recording
  pastEnd,         // the frames asked for run past the recording's end
  badRequest,      // a negative count or a channel index that is not there
  noMemory,
};

// The format the first bytes of a file show.  Needs up to the first 256
// bytes; fewer bytes than a format's fixed header are never that format.
RecordingFormat recordingFormatOf(std::string_view firstBytes);
// The format of the named file by its first bytes; none when it cannot be read.
RecordingFormat recordingFormatOfFile(const std::string& path);
inline bool recordingLooksLike(const std::string& path) { return recordingFormatOfFile(path) != RecordingFormat::none; }

// What the reader keeps of an open file; only the reader looks inside.
struct RecordingFile;
struct RecordingFileCloser {
  void operator()(RecordingFile* file) const;
};

struct Recording {
  RecordingFormat format = RecordingFormat::none;
  std::vector<std::string> labels;       // the data channels, in file order
  std::vector<std::string> otherLabels;  // the channels left out, in file order
  double samplingRateHz = 0;
  std::int64_t frameCount = 0;
  std::unique_ptr<RecordingFile, RecordingFileCloser> file;
};

// Opens the named recording and reads its header.  On a failure the record is
// closed and cause names the file and what is wrong with it.
RecordingStatus recordingOpen(const std::string& path, Recording& recording, std::string& cause);
void recordingClose(Recording& recording);

// The labels of the named recording's data channels in file order (what a
// montage made after it names its channels); false with the problem, without
// the path, when it cannot be read as a recording.
bool recordingDataLabels(const std::string& path, std::vector<std::string>& labels, std::string& problem);

// Reads frames firstFrame .. firstFrame + frames - 1 of the data channels
// listed (indices into labels, in any order and with repeats), frame-major
// into out (frames x channels.size() floats), in microvolts.  Only the data
// records that hold these frames are read.
RecordingStatus recordingRead(Recording& recording, std::int64_t firstFrame, std::int64_t frames,
                              const std::vector<int>& channels, float* out, std::string& cause);
