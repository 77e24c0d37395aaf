#pragma once
// Recordings made by EEG systems: EDF, EDF+, BDF, BDF+, GDF, BrainVision
// (the .vhdr header with the data and marker files it names beside it) and
// continuous Neuroscan CNT files of 16-bit samples, and EEGLAB datasets (.set,
// with their samples in it or in the .fdt beside it).
//
// A file is taken for a recording by its first bytes only, never by its name,
// so that a plain-text frame file is never read as one.  Only the data
// channels are offered: annotation, status, trigger and event channels, and
// channels whose unit is no voltage, are left out.  Every frame is one sample
// of every data channel, in microvolts.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum class RecordingFormat : std::int16_t { none, edf, bdf, gdf, brainVision, neuroscanCnt, eeglab };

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
  stopped,  // the caller's stop request ended the reading; the library's process is gone
};

// Asked on the caller's thread before each batch of data records and every
// fraction of a second while the library's process is waited for: true ends
// the reading with stopped.  Empty: the reading is never stopped.
using RecordingStopAsked = std::function<bool()>;

// What the process that runs the signal library for one recording may use;
// a child that goes beyond them is ended and the reading fails.
struct RecordingLimits {
  std::uint64_t memoryBytes = std::uint64_t{2} << 30;  // address space beyond the program's own
  int cpuSeconds = 60;
  int answerMilliseconds = 30'000;  // the longest wait for any one answer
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
  std::vector<std::string> otherUnits;   // the unit of each left out for its unit, "" for the others
  double samplingRateHz = 0;
  std::int64_t frameCount = 0;
  std::unique_ptr<RecordingFile, RecordingFileCloser> file;
};

// Opens the named recording and reads its header.  On a failure the record is
// closed and cause names the file and what is wrong with it.  The signal
// library reads it in a process of its own, within the limits given, and
// every number it hands back is checked here.  format is what
// recordingFormatOfFile says of the file, when the caller knows it already.
[[nodiscard]] RecordingStatus recordingOpen(const std::string& path, Recording& recording, std::string& cause,
                                            const RecordingStopAsked& stopAsked = {});
[[nodiscard]] RecordingStatus recordingOpen(const std::string& path, RecordingFormat format, Recording& recording,
                                            std::string& cause, const RecordingLimits& limits = {},
                                            const RecordingStopAsked& stopAsked = {});
void recordingClose(Recording& recording);

// The labels of the named recording's data channels in file order (what a
// montage made after it names its channels); false with the problem, without
// the path, when it cannot be read as a recording.  With leftOutForUnit, that
// gets a line for each channel left out for a unit that is no voltage
// ("CP5: unit BS, not a voltage; the channel is left out").
bool recordingDataLabels(const std::string& path, std::vector<std::string>& labels, std::string& problem);
bool recordingDataLabelsAndLeftOut(const std::string& path, std::vector<std::string>& labels, std::string& problem,
                                   std::vector<std::string>* leftOutForUnit);

// Every file that reading the named recording reads: the file itself and,
// for a BrainVision header, the data and marker files it names (which the
// checks of a run's outputs count as its inputs).
std::vector<std::string> recordingFilesRead(const std::string& path);

// Reads frames firstFrame .. firstFrame + frames - 1 of the data channels
// listed (indices into labels, in any order and with repeats), frame-major
// into out (frames x channels.size() floats), in microvolts.  Only the data
// records that hold these frames are read.  A sample that is no finite
// number is a reading error that names its channel.
// A stop closes the recording.
[[nodiscard]] RecordingStatus recordingRead(Recording& recording, std::int64_t firstFrame, std::int64_t frames,
                                            const std::vector<int>& channels, float* out, std::string& cause,
                                            const RecordingStopAsked& stopAsked = {});
