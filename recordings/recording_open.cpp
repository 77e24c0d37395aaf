// Opening and reading a recording: the pre-checks, the signal library's open
// in its own process, the sorting of its channels and the layout of its data
// records, every number from the library checked before it is used.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "recordings/library_child.h"
#include "recordings/library_view.h"
#include "recordings/library_wire.h"
#include "recordings/mat_check.h"
#include "recordings/recording.h"
#include "recordings/recording_checks.h"
#include "recordings/recording_file.h"

namespace {

// A data record must fit one read on its own: a file whose records are larger
// is refused rather than read whole.
constexpr std::size_t recordBudget = librarywire::readBudget;

constexpr std::uint16_t voltCode = 4256;  // the unit code of the volt, without a prefix

}  // namespace

void RecordingFileCloser::operator()(RecordingFile* file) const {
  if (!file) return;
  libraryChildStop(file->child);
  libraryViewRemove(file->view);
  delete file;
}

namespace {

// Channels that carry annotations, status words, triggers or events rather
// than a potential.
bool isMarkerChannel(const std::string& label) {
  const std::string name = recordingLower(label);
  return name == "edf annotations" || name == "bdf annotations" || name == "status" || name.starts_with("trigger") ||
         name.starts_with("event") || name == "sti 014" || name.starts_with("marker");
}

std::string rateText(double hz) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g Hz", hz);
  return buffer;
}

RecordingStatus fail(RecordingStatus status, Recording& recording, std::string& cause, const std::string& path,
                     const std::string& what) {
  cause = path + ": " + what;
  recordingClose(recording);
  return status;
}

// What the library said of the file, its header and each channel.
struct LibraryHeader {
  librarywire::Header head{};
  std::vector<librarywire::Channel> channels;
};

// The checks before anything but our own code reads the file.
RecordingStatus checkFiles(const std::string& path, RecordingFormat format, std::uintmax_t& fileBytes,
                           std::string& what) {
  if (!recordingFilesPlain(path, format, what)) return RecordingStatus::cannotOpen;
  std::error_code error;
  fileBytes = std::filesystem::file_size(path, error);
  if (error) {
    what = "cannot open the file";
    return RecordingStatus::cannotOpen;
  }
  if (recordingCarriesForeignMark(path)) {
    what = "the signal library would take it for another format";
    return RecordingStatus::unreadable;
  }
  const bool sound = format == RecordingFormat::edf || format == RecordingFormat::bdf
                         ? edfHeaderSound(path, format, fileBytes, what)
                     : format == RecordingFormat::gdf          ? gdfHeaderSound(path, fileBytes, what)
                     : format == RecordingFormat::neuroscanCnt ? cntHeaderSound(path, fileBytes, what)
                     : format == RecordingFormat::eeglab       ? matFileSound(path, fileBytes, what)
                                                               : brainVisionHeaderSound(path, what);
  return sound ? RecordingStatus::ok : RecordingStatus::unreadable;
}

// The library's open, in its process, and the header it hands back.
RecordingStatus libraryOpen(const std::string& path, RecordingFormat format, const RecordingLimits& limits,
                            RecordingFile& file, LibraryHeader& header, std::string& what,
                            const RecordingStopAsked& stopAsked) {
  if (!libraryChildStart(path, limits, file.child, what)) return RecordingStatus::unreadable;
  librarywire::Header& head = header.head;
  if (!libraryChildReceive(file.child, &head, sizeof head, what, stopAsked))
    return file.child.stopped ? RecordingStatus::stopped : RecordingStatus::unreadable;
  head.error[sizeof head.error - 1] = '\0';
  if (head.opened != 1) {
    what = std::string(format == RecordingFormat::eeglab ? "EEGLAB dataset: " : "the signal library says: ") +
           (head.error[0] ? head.error : "it cannot read the file");
    return RecordingStatus::unreadable;
  }
  if (head.channels == 0) {
    what = "no channels";
    return RecordingStatus::noDataChannels;
  }
  if (head.channels > librarywire::maxChannels) {
    what = "the header claims " + std::to_string(head.channels) + " channels";
    return RecordingStatus::unreadable;
  }
  header.channels.resize(head.channels);
  if (!libraryChildReceive(file.child, header.channels.data(), header.channels.size() * sizeof header.channels[0],
                           what, stopAsked))
    return file.child.stopped ? RecordingStatus::stopped : RecordingStatus::unreadable;
  for (librarywire::Channel& channel : header.channels) {
    channel.label[sizeof channel.label - 1] = '\0';
    channel.unit[sizeof channel.unit - 1] = '\0';
  }
  if (head.samplesPerRecord == 0 || !(head.sampleRate > 0) || !std::isfinite(head.sampleRate)) {
    what = "no sampling rate or no samples per data record";
    return RecordingStatus::unreadable;
  }
  if (head.records < 0) {
    what = "the number of data records is unknown";
    return RecordingStatus::unreadable;
  }
  return RecordingStatus::ok;
}

// The data channels, each with its factor to microvolts; the others left out.
RecordingStatus sortChannels(const std::string& path, RecordingFormat format, const LibraryHeader& header,
                             RecordingFile& file, Recording& recording, std::string& what) {
  std::vector<std::string> headerUnitNames;
  const std::vector<double> headerUnits = format == RecordingFormat::brainVision
                                              ? brainVisionUnits(path, header.channels.size(), headerUnitNames)
                                              : std::vector<double>{};
  const std::vector<std::string> edfUnits = format == RecordingFormat::edf || format == RecordingFormat::bdf
                                                ? edfUnitNames(path, header.channels.size())
                                                : std::vector<std::string>{};
  for (std::uint32_t k = 0; k < header.channels.size(); ++k) {
    const librarywire::Channel& channel = header.channels[k];
    std::string label = recordingTrimmed(channel.label);
    bool voltage = (channel.unitCode & ~std::uint16_t{0x1F}) == voltCode;
    double toMicrovolt = voltage ? channel.unitScale * 1e6 : 0;
    std::string unit = recordingTrimmed(channel.unit);
    if (!edfUnits.empty() && (unit.empty() || unit == "?")) unit = edfUnits[k];
    if (!headerUnits.empty() && headerUnits[k] != 0) {
      voltage = !std::isnan(headerUnits[k]);
      toMicrovolt = headerUnits[k];
      unit = headerUnitNames[k];
    }
    const bool marker = isMarkerChannel(label);
    if (channel.on == 0 || marker || !voltage || channel.samplesPerRecord == 0 || !(toMicrovolt > 0) ||
        !std::isfinite(toMicrovolt)) {
      recording.otherUnits.push_back(!marker && channel.on != 0 && !voltage ? (unit.empty() ? "no unit" : unit) : "");
      recording.otherLabels.push_back(std::move(label));
      continue;
    }
    // A digital range of nothing or a physical range beyond the doubles
    // would make every sample of the channel NaN or infinite.
    if (!std::isfinite(channel.scale) || !std::isfinite(channel.offset)) {
      what = "channel " + label + ": its scale or offset is not a finite number (a digital range of nothing, or a " +
             "physical range or resolution that is no number)";
      return RecordingStatus::unreadable;
    }
    file.data.push_back(RecordingFileChannel{k, toMicrovolt});
    recording.labels.push_back(label);
    file.labels.push_back(std::move(label));
  }
  if (file.data.empty()) {
    what = "no EEG channel (none with a voltage unit)";
    return RecordingStatus::noDataChannels;
  }
  return RecordingStatus::ok;
}

// The data records: one rate for every data channel, a record that fits a
// read, frames that can be counted and records that are in the file.
RecordingStatus layRecords(RecordingFormat format, std::uintmax_t fileBytes, const LibraryHeader& header,
                           RecordingFile& file, Recording& recording, std::string& what) {
  const librarywire::Header& head = header.head;
  const std::uint32_t dataSpr = header.channels[file.data.front().index].samplesPerRecord;
  for (const RecordingFileChannel& channel : file.data) {
    if (header.channels[channel.index].samplesPerRecord == dataSpr) continue;
    std::string rates;
    for (std::size_t c = 0; c < file.data.size(); ++c) {
      rates += (rates.empty() ? "" : ", ") + file.labels[c] + " " +
               rateText(head.sampleRate * header.channels[file.data[c].index].samplesPerRecord / head.samplesPerRecord);
    }
    what = "the channels are sampled at different rates: " + rates;
    return RecordingStatus::mixedRates;
  }
  if (head.samplesPerRecord % dataSpr != 0) {
    what = "inconsistent samples per data record";
    return RecordingStatus::unreadable;
  }
  file.blockSamples = head.samplesPerRecord;
  file.frameStep = head.samplesPerRecord / dataSpr;
  file.framesPerBlock = dataSpr;
  file.blocks = head.records;
  file.libraryRate = head.sampleRate;
  if (file.blockSamples > recordBudget / file.data.size()) {
    what = "data records too large to read";
    return RecordingStatus::unreadable;
  }
  if (file.blocks > std::numeric_limits<std::int64_t>::max() / static_cast<std::int64_t>(dataSpr)) {
    what = "more frames than can be counted";
    return RecordingStatus::unreadable;
  }
  // The data must be in the file the header describes (BrainVision keeps it
  // in a file of its own, which the library checks as it reads).
  if (format != RecordingFormat::brainVision && head.bytesPerRecord > 0) {
    const std::uintmax_t have = fileBytes > head.headerBytes ? fileBytes - head.headerBytes : 0;
    if (static_cast<std::uintmax_t>(file.blocks) > have / static_cast<std::uintmax_t>(head.bytesPerRecord)) {
      what = "the file ends before its last data record";
      return RecordingStatus::unreadable;
    }
  }
  // Only the data channels come back from a read, each a column.
  librarywire::RequestHead choose{librarywire::Request::choose, static_cast<std::uint32_t>(file.data.size()), 0};
  std::vector<std::uint32_t> chosen;
  for (const RecordingFileChannel& channel : file.data) chosen.push_back(channel.index);
  if (!libraryChildSend(file.child, &choose, sizeof choose, what) ||
      !libraryChildSend(file.child, chosen.data(), chosen.size() * sizeof chosen[0], what))
    return RecordingStatus::unreadable;
  recording.samplingRateHz = head.sampleRate * dataSpr / head.samplesPerRecord;
  recording.frameCount = file.blocks * static_cast<std::int64_t>(dataSpr);
  return RecordingStatus::ok;
}

}  // namespace

void recordingClose(Recording& recording) {
  recording.file.reset();
  recording.labels.clear();
  recording.otherLabels.clear();
  recording.otherUnits.clear();
  recording.samplingRateHz = 0;
  recording.frameCount = 0;
  recording.format = RecordingFormat::none;
}

RecordingStatus recordingOpen(const std::string& path, Recording& recording, std::string& cause,
                              const RecordingStopAsked& stopAsked) {
  // Nothing but a regular file is opened even to look at its first bytes.
  std::string what;
  if (!recordingFilesPlain(path, RecordingFormat::none, what)) {
    recordingClose(recording);
    return fail(RecordingStatus::cannotOpen, recording, cause, path,
                std::filesystem::exists(path) ? what : "cannot open the file");
  }
  return recordingOpen(path, recordingFormatOfFile(path), recording, cause, {}, stopAsked);
}

RecordingStatus recordingOpen(const std::string& path, RecordingFormat format, Recording& recording,
                              std::string& cause, const RecordingLimits& limits, const RecordingStopAsked& stopAsked) {
  recordingClose(recording);
  cause.clear();
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    return fail(RecordingStatus::cannotOpen, recording, cause, path, "cannot open the file");
  }
  if (format == RecordingFormat::none) {
    return fail(RecordingStatus::notRecording, recording, cause, path, "not an EDF, BDF, GDF, BrainVision, Neuroscan CNT or EEGLAB recording");
  }
  std::string what;
  std::uintmax_t fileBytes = 0;
  RecordingStatus status = checkFiles(path, format, fileBytes, what);
  if (status != RecordingStatus::ok) return fail(status, recording, cause, path, what);

  RecordingFile* file = new (std::nothrow) RecordingFile;
  if (!file) return fail(RecordingStatus::noMemory, recording, cause, path, "no memory");
  recording.file.reset(file);
  file->path = path;
  LibraryHeader header;
  if (format == RecordingFormat::brainVision && !libraryViewMake(path, file->view, what))
    return fail(RecordingStatus::cannotOpen, recording, cause, path, what);
  status = libraryOpen(format == RecordingFormat::brainVision ? file->view.header : path, format, limits, *file,
                       header, what, stopAsked);
  if (status == RecordingStatus::ok) status = sortChannels(path, format, header, *file, recording, what);
  if (status == RecordingStatus::ok) status = layRecords(format, fileBytes, header, *file, recording, what);
  if (status != RecordingStatus::ok) return fail(status, recording, cause, path, what);
  recording.format = format;
  return RecordingStatus::ok;
}

RecordingStatus recordingRead(Recording& recording, std::int64_t firstFrame, std::int64_t frames,
                              const std::vector<int>& channels, float* out, std::string& cause,
                              const RecordingStopAsked& stopAsked) {
  cause.clear();
  RecordingFile* file = recording.file.get();
  if (!file) {
    cause = "no recording is open";
    return RecordingStatus::badRequest;
  }
  const std::string& path = file->path;
  if (firstFrame < 0 || frames < 0) {
    cause = path + ": a negative frame number or count";
    return RecordingStatus::badRequest;
  }
  for (const int channel : channels) {
    if (channel < 0 || static_cast<std::size_t>(channel) >= file->data.size()) {
      cause = path + ": no data channel " + std::to_string(channel);
      return RecordingStatus::badRequest;
    }
  }
  if (firstFrame >= recording.frameCount) {
    cause = path + ": frame " + std::to_string(firstFrame) + " is past the last frame (" +
            std::to_string(recording.frameCount) + " frames)";
    return RecordingStatus::startBeyondEnd;
  }
  if (frames > recording.frameCount - firstFrame) {
    cause = path + ": " + std::to_string(frames) + " frames from frame " + std::to_string(firstFrame) +
            " run past the last frame (" + std::to_string(recording.frameCount) + " frames)";
    return RecordingStatus::pastEnd;
  }
  if (frames == 0 || channels.empty()) return RecordingStatus::ok;

  const std::size_t columns = file->data.size();
  const std::size_t blockValues = file->blockSamples * columns;
  const std::int64_t perBlock = static_cast<std::int64_t>(file->framesPerBlock);
  // No more room than the blocks of these frames take: a short read of a
  // long recording then costs only what it reads.
  const std::int64_t blocksNeeded = (firstFrame + frames - 1) / perBlock - firstFrame / perBlock + 1;
  const std::size_t blocksPerRead =
      std::min(std::max<std::size_t>(1, librarywire::readBudget / blockValues), static_cast<std::size_t>(blocksNeeded));
  std::vector<double> buffer;
  try {
    buffer.resize(blocksPerRead * blockValues);
  } catch (const std::bad_alloc&) {
    cause = path + ": no memory";
    return RecordingStatus::noMemory;
  }

  std::int64_t frame = firstFrame;
  const std::int64_t endFrame = firstFrame + frames;
  std::string what;
  const auto stop = [&] {
    cause = path + ": the reading was stopped";
    recordingClose(recording);
    return RecordingStatus::stopped;
  };
  while (frame < endFrame) {
    if (stopAsked && stopAsked()) return stop();
    const std::int64_t block = frame / perBlock;
    const std::int64_t lastBlock = (endFrame - 1) / perBlock;
    const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(lastBlock - block + 1, blocksPerRead));
    const librarywire::RequestHead request{librarywire::Request::read, static_cast<std::uint32_t>(count), block};
    librarywire::ReadReply reply{};
    if (!libraryChildSend(file->child, &request, sizeof request, what, stopAsked) ||
        !libraryChildReceive(file->child, &reply, sizeof reply, what, stopAsked)) {
      if (file->child.stopped) return stop();
      cause = path + ": cannot read data record " + std::to_string(block) + ": " + what;
      return RecordingStatus::unreadable;
    }
    reply.error[sizeof reply.error - 1] = '\0';
    if (reply.ok != 1 || reply.records != count) {
      cause = path + ": cannot read data record " + std::to_string(block + std::min<std::int64_t>(reply.records, count)) +
              ": the signal library says: " + (reply.error[0] ? reply.error : "it cannot read it");
      return RecordingStatus::unreadable;
    }
    if (!libraryChildReceive(file->child, buffer.data(), count * blockValues * sizeof(double), what, stopAsked)) {
      if (file->child.stopped) return stop();
      cause = path + ": cannot read data record " + std::to_string(block) + ": " + what;
      return RecordingStatus::unreadable;
    }
    // Each data channel is a column of count * blockSamples library samples.
    const std::size_t rows = count * file->blockSamples;
    const std::int64_t stop = std::min(endFrame, (block + static_cast<std::int64_t>(count)) * perBlock);
    for (; frame < stop; ++frame) {
      const std::size_t row = static_cast<std::size_t>(frame - block * perBlock) * file->frameStep;
      float* target = out + static_cast<std::size_t>(frame - firstFrame) * channels.size();
      for (std::size_t c = 0; c < channels.size(); ++c) {
        const std::size_t column = static_cast<std::size_t>(channels[c]);
        const float value = static_cast<float>(buffer[column * rows + row] * file->data[column].toMicrovolt);
        if (!std::isfinite(value)) {
          cause = path + ": channel " + file->labels[column] + ": the sample of frame " + std::to_string(frame) +
                  " is not a finite number of microvolts";
          return RecordingStatus::unreadable;
        }
        target[c] = value;
      }
    }
  }
  return RecordingStatus::ok;
}
