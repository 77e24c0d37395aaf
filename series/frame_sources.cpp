#include "series/frame_sources.h"

#include <algorithm>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/disk.h"
#include "platform/dos_disk.h"
#include "recordings/channel_match.h"
#include "recordings/recording.h"
#include "series/file_formats.h"
#include "series/npy_frames.h"

namespace {

std::string framesText(std::int64_t frames) {
  return std::to_string(frames) + (frames == 1 ? " frame" : " frames");
}

// The recording's own causes begin with the path they were given.
std::string withoutPath(const std::string& cause, const std::string& path) {
  const std::string prefix = path + ": ";
  return cause.starts_with(prefix) ? cause.substr(prefix.size()) : cause;
}

FrameSourceOpen openRecording(FrameSource& source, const std::string& hostPath, RecordingFormat format, const Montage& montage,
                              const FrameStart& start, std::int64_t frames, std::string& cause,
                              const std::function<bool()>& stopAsked, Recording* openedAlready) {
  Recording own;
  if (!openedAlready) {
    if (const RecordingStatus opened = recordingOpen(hostPath, format, own, cause, {}, stopAsked);
        opened != RecordingStatus::ok) {
      cause = withoutPath(cause, hostPath);
      return opened == RecordingStatus::stopped ? FrameSourceOpen::stopped : FrameSourceOpen::cannotRead;
    }
  }
  Recording& recording = openedAlready ? *openedAlready : own;
  const int channels = montage.channelCount;
  std::vector<bool> unused(std::size_t(channels > 0 ? channels : 0), true);
  for (const int c : montage.usedChannels) unused[std::size_t(c)] = false;
  std::vector<int> picks;
  if (matchChannels(montage.labels, channels, recording.labels, picks, cause, unused) != ChannelMatch::ok)
    return FrameSourceOpen::montageMismatch;
  std::int64_t first = 0;
  if (!resolveFrameStart(start, recording.samplingRateHz, first, cause)) return FrameSourceOpen::cannotRead;
  if (first >= recording.frameCount) {
    cause = "the start, frame " + std::to_string(first) + ", is beyond the end of the recording (" +
            framesText(recording.frameCount) + ")";
    return FrameSourceOpen::cannotRead;
  }
  std::int64_t count = recording.frameCount - first;
  if (frames != everyFrame && frames < count) count = frames;
  // The channels a montage leaves out and the recording lacks read channel 0,
  // and are then set to zero.
  std::vector<int> read(picks);
  for (int& pick : read) pick = pick < 0 ? 0 : pick;
  // The block of a long recording takes a good part of a second to clear:
  // the stop request is looked at on the way.
  // The block is the one the loaded series keeps (it comes from malloc for
  // that), so that a long recording is never held twice.
  const std::size_t values = std::size_t(count) * std::size_t(channels);
  constexpr std::size_t clearedBetweenLooks = std::size_t{1} << 22;
  const auto letGo = [&source] {
    std::free(source.block);
    source.block = nullptr;
    source.blockValues = 0;
  };
  letGo();
  source.block = values <= SIZE_MAX / sizeof(float) ? static_cast<float*>(std::malloc(values * sizeof(float))) : nullptr;
  if (!source.block) {
    cause = "no memory for " + framesText(count);
    return FrameSourceOpen::noMemory;
  }
  source.blockValues = values;
  for (std::size_t cleared = 0; cleared < values;) {
    if (cleared > 0 && stopAsked && stopAsked()) {
      letGo();
      cause = "the reading was stopped";
      return FrameSourceOpen::stopped;
    }
    const std::size_t next = std::min(values, cleared + clearedBetweenLooks);
    std::memset(source.block + cleared, 0, (next - cleared) * sizeof(float));
    cleared = next;
  }
  const RecordingStatus status = recordingRead(recording, first, count, read, source.block, cause, stopAsked);
  if (status != RecordingStatus::ok) {
    cause = withoutPath(cause, hostPath);
    letGo();
    if (status == RecordingStatus::stopped) return FrameSourceOpen::stopped;
    return status == RecordingStatus::noMemory ? FrameSourceOpen::noMemory : FrameSourceOpen::cannotRead;
  }
  for (std::size_t c = 0; c < picks.size(); ++c) {
    if (picks[c] >= 0) continue;
    for (std::int64_t f = 0; f < count; ++f) source.block[std::size_t(f) * picks.size() + c] = 0.0f;
  }
  source.firstFrame = first;
  source.samplingRate = recording.samplingRateHz;
  for (const int pick : picks) source.labels.push_back(pick >= 0 ? recording.labels[std::size_t(pick)] : "");
  return FrameSourceOpen::ok;
}

FrameSourceOpen openNpy(FrameSource& source, const Montage& montage, const FrameStart& start, std::int64_t frames,
                        std::optional<double> rateHz, std::string& cause, const std::function<bool()>& stopAsked) {
  std::string head(npyHeaderLimit, '\0');
  struct stat st {};
  if (std::fseek(source.file, 0, SEEK_SET) != 0 || fstat(fileno(source.file), &st) != 0) {
    cause = "cannot read the file";
    return FrameSourceOpen::cannotRead;
  }
  head.resize(std::fread(head.data(), 1, head.size(), source.file));
  NpyLayout layout;
  switch (parseNpyHeader(head, std::uint64_t(st.st_size), layout, cause)) {
    case NpyRead::ok: break;
    default: return FrameSourceOpen::cannotRead;
  }
  if (layout.channels != montage.channelCount) {
    cause = "the array has " + std::to_string(layout.channels) + " channels a frame, the montage " +
            std::to_string(montage.channelCount);
    return FrameSourceOpen::montageMismatch;
  }
  std::int64_t first = 0;
  if (!resolveFrameStart(start, rateHz, first, cause)) return FrameSourceOpen::cannotRead;
  if (first >= layout.frames && (first > 0 || layout.frames > 0)) {
    cause = "the start, frame " + std::to_string(first) + ", is beyond the end of the array (" +
            framesText(layout.frames) + ")";
    return FrameSourceOpen::cannotRead;
  }
  std::int64_t count = layout.frames - first;
  if (frames != everyFrame && frames < count) count = frames;
  // Read straight into the block the loaded series keeps, as a recording's
  // frames are; the header's shape has been checked against the file's size,
  // which bounds the block.
  const std::size_t values = std::size_t(count) * std::size_t(layout.channels);
  float* block = nullptr;
  if (values > 0) {
    block = values <= SIZE_MAX / sizeof(float) ? static_cast<float*>(std::malloc(values * sizeof(float))) : nullptr;
    if (!block) {
      cause = "no memory for " + framesText(count);
      return FrameSourceOpen::noMemory;
    }
  }
  std::size_t valuesRead = 0;
  const NpyRead read = readNpyFramesInto(source.file, layout, first, count, block, valuesRead, source.stopCause, stopAsked);
  if (read != NpyRead::ok && read != NpyRead::notFinite) {
    std::free(block);
    cause = source.stopCause;
    return read == NpyRead::stopped ? FrameSourceOpen::stopped : FrameSourceOpen::cannotRead;
  }
  if (valuesRead == 0) {
    std::free(block);
    block = nullptr;
  } else if (valuesRead < values) {
    // The values after one that is no float are given back.
    if (void* fitted = std::realloc(block, valuesRead * sizeof(float))) block = static_cast<float*>(fitted);
  }
  std::free(source.block);
  source.block = block;
  source.blockValues = valuesRead;
  source.firstFrame = first;
  source.samplingRate = rateHz.value_or(0);
  return FrameSourceOpen::ok;
}

// Whether the name ends with .npy, in any case.
bool namedAsNpy(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (name.size() < 4) return false;
  const std::string_view ending = name.substr(name.size() - 4);
  return ending[0] == '.' && (ending[1] | 0x20) == 'n' && (ending[2] | 0x20) == 'p' && (ending[3] | 0x20) == 'y';
}

// Bytes that no text file of numbers holds.
bool binary(std::string_view head) {
  for (const char c : head) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && (c == 0 || !std::strchr("\t\n\v\f\r", c))) || byte == 0x7f) return true;
  }
  return false;
}

}  // namespace

FrameSourceOpen frameSourceOpen(FrameSource& source, std::string_view name, FrameReader& reader,
                                const Montage& montage, const FrameStart& start, std::int64_t frames,
                                std::string& cause, std::optional<double> rateHz,
                                const std::function<bool()>& stopAsked, Recording* openedAlready) {
  cause.clear();
  // Opened as every input file is, which also refuses what is no plain file
  // before anything reads from it.
  source.file = fileOpenRead(name);
  if (!source.file) {
    source.openError = errno;
    cause = "cannot open the file";
    return FrameSourceOpen::cannotOpen;
  }
  char head[256];
  const std::size_t got = std::fread(head, 1, sizeof head, source.file);
  const RecordingFormat format = recordingFormatOf(std::string_view(head, got));
  if (format != RecordingFormat::none) {
    std::fclose(source.file);
    source.file = nullptr;
    std::string hostPath;
    if (const int dos = dosHostFilePath(name, hostPath); dos != DosError::none) {
      // The DOS names say only that the file or its directory is not there
      // (or that the drive's handler failed), never through errno.
      source.openError = dos == DosError::failedByHandler ? EIO : ENOENT;
      cause = "cannot open the file";
      return FrameSourceOpen::cannotOpen;
    }
    source.recording = true;
    source.recordingPath = hostPath;
    return openRecording(source, hostPath, format, montage, start, frames, cause, stopAsked, openedAlready);
  }
  if (looksLikeNpy(std::string_view(head, got)))
    return openNpy(source, montage, start, frames, rateHz, cause, stopAsked);
  // A part of a recording, or a recording of a format not read: named, with
  // what to give instead.
  const auto beside = [&name](const std::string& file) {
    std::string host;
    const std::string_view folder = name.substr(0, name.find_last_of("/\\") + 1);
    struct stat status {};
    return dosHostFilePath(std::string(folder) + file, host) == 0 && stat(host.c_str(), &status) == 0 &&
           S_ISREG(status.st_mode);
  };
  if (auto part = recordingPartCause(name, std::string_view(head, got), beside)) {
    cause = std::move(*part);
    return FrameSourceOpen::cannotRead;
  }
  if (std::string_view(head, got).starts_with("\x93") || (namedAsNpy(name) && binary(std::string_view(head, got)))) {
    // Read as text, its bytes would only say "not one complete frame"; a text
    // file of that name is still read as text.
    cause = "not an NPY file: its first bytes are not the NPY format's magic number (\\x93NUMPY)";
    return FrameSourceOpen::cannotRead;
  }
  if (const auto format = unreadFormatOf(std::string_view(head, got))) {
    cause = unreadFormatCause(*format);
    return FrameSourceOpen::cannotRead;
  }
  if (std::fseek(source.file, 0, SEEK_SET) != 0) {
    cause = "cannot read the file";
    return FrameSourceOpen::cannotRead;
  }
  frameReaderStart(reader, source.file);
  source.reader = &reader;
  std::int64_t first = 0;
  if (!resolveFrameStart(start, rateHz, first, cause)) return FrameSourceOpen::cannotRead;
  source.samplingRate = rateHz.value_or(0);
  const int channels = montage.channelCount;
  // A start far into a long file takes a while to reach.
  constexpr std::int64_t stopAskedValues = std::int64_t{1} << 16;
  std::int64_t sinceAsked = 0;
  for (std::int64_t f = 0; f < first; ++f) {
    sinceAsked += channels;
    if (sinceAsked >= stopAskedValues && stopAsked) {
      sinceAsked = 0;
      if (stopAsked()) {
        cause = "the reading was stopped";
        return FrameSourceOpen::stopped;
      }
    }
    for (int c = 0; c < channels; ++c) {
      float skipped;
      if (frameSourceValue(source, skipped)) continue;
      const FrameReader& r = reader;
      if (r.begin < r.end) {
        source.firstFrame = 0;
        cause = frameStopText(frameSourceStop(source, f, c));
      } else {
        cause = "the start, frame " + std::to_string(first) + ", is beyond the end of the file (" +
                framesText(f) + (c > 0 ? " and part of one" : "") + ")";
      }
      return FrameSourceOpen::cannotRead;
    }
  }
  // A start at the very end leaves no frame: beyond the end too.
  if (first > 0 && frameReaderAtEnd(reader)) {
    cause = "the start, frame " + std::to_string(first) + ", is beyond the end of the file (" + framesText(first) + ")";
    return FrameSourceOpen::cannotRead;
  }
  source.firstFrame = first;
  return FrameSourceOpen::ok;
}

FrameStop frameSourceStop(const FrameSource& source, std::int64_t frame, int channel) {
  FrameStop stop;
  stop.frame = source.firstFrame + frame;
  stop.valuesRead = channel;
  if (!source.stopCause.empty() && source.next == frameSourceHeld(source)) {
    stop.atWord = true;
    stop.cause = source.stopCause;
  }
  if (!source.reader) return stop;
  const FrameReader& r = *source.reader;
  stop.line = frameReaderLine(r);
  stop.atWord = r.begin < r.end;
  std::size_t end = r.begin;
  while (end < r.end && end - r.begin < 24 && !std::strchr(" \t\r\n\v\f", r.buffer[end])) ++end;
  stop.word.assign(r.buffer + r.begin, end - r.begin);
  return stop;
}

std::string frameStopText(const FrameStop& stop) {
  const std::string where = "frame " + std::to_string(stop.frame) + " (from 0) after " +
                            std::to_string(stop.valuesRead) + (stop.valuesRead == 1 ? " value" : " values");
  if (!stop.cause.empty()) return stop.cause;
  if (stop.line == 0) return "the recording ends inside " + where;
  const std::string line = ", line " + std::to_string(stop.line);
  if (!stop.atWord) return "the file ends inside " + where + line;
  return "'" + stop.word + "' is not a number, in " + where + line;
}
