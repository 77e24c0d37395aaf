#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "recordings/recording.h"

namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A field of the EDF and BDF header: a decimal integer, blank padded.
bool fieldInteger(std::string_view header, std::size_t at, std::size_t width, long& value) {
  std::string_view field = header.substr(at, width);
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  if (field.empty() || field.size() > 9) return false;
  value = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// The EDF and BDF fixed header is 256 bytes of printable text after the
// format's mark.  It says its own length, 256 bytes more a channel, and its
// start date and time are dd.mm.yy and hh.mm.ss; a text file of numbers that
// happens to begin with "0" and seven blanks carries neither.  Either is
// enough, so that a header damaged in one of them is still taken for what it
// is and its opening names the field at fault.
bool edfStyleHeader(std::string_view header) {
  if (header.size() < 256) return false;
  for (std::size_t i = 8; i < 256; ++i) {
    if (header[i] < 0x20 || header[i] > 0x7E) return false;
  }
  long headerBytes = 0, channels = 0;
  const bool lengthFits = fieldInteger(header, 184, 8, headerBytes) && fieldInteger(header, 252, 4, channels) &&
                          channels >= 1 && headerBytes == 256 * (channels + 1);
  const bool datesFit = header[170] == '.' && header[173] == '.' && header[178] == '.' && header[181] == '.';
  return lengthFits || datesFit;
}

}  // namespace

RecordingFormat recordingFormatOf(std::string_view bytes) {
  if (startsWith(bytes, std::string_view("0       ", 8)) && edfStyleHeader(bytes)) return RecordingFormat::edf;
  if (startsWith(bytes, "\xff" "BIOSEMI") && edfStyleHeader(bytes)) return RecordingFormat::bdf;
  // "GDF 1.25", "GDF 2.20": the version follows the mark.
  if (bytes.size() >= 256 && startsWith(bytes, "GDF ") && bytes[4] >= '1' && bytes[4] <= '3' && bytes[5] == '.' &&
      bytes[6] >= '0' && bytes[6] <= '9') {
    return RecordingFormat::gdf;
  }
  // Neuroscan's setup record begins with its version; whether the file is a
  // continuous recording its layout says, which the header's checks hold.
  if (bytes.size() >= 256 && startsWith(bytes, std::string_view("Version 3.0\0", 12))) return RecordingFormat::neuroscanCnt;
  // A MATLAB file (EEGLAB's .set is one): whether it holds a dataset, the
  // MATLAB-file reader says.
  if (bytes.size() >= 128 && (startsWith(bytes, "MATLAB 5.0 MAT-file") || startsWith(bytes, "MATLAB 7.3 MAT-file")))
    return RecordingFormat::eeglab;
  std::string_view line = bytes;
  if (startsWith(line, "\xef\xbb\xbf")) line.remove_prefix(3);
  if (startsWith(line, "Brain Vision Data Exchange Header File") ||
      startsWith(line, "BrainVision Data Exchange Header File")) {
    return RecordingFormat::brainVision;
  }
  return RecordingFormat::none;
}

RecordingFormat recordingFormatOfFile(const std::string& path) {
  // Never waits: a FIFO's open would wait for a writer, and only a regular
  // file is a recording.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return RecordingFormat::none;
  struct stat status {};
  char bytes[256];
  ssize_t got = -1;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    do got = read(fd, bytes, sizeof bytes);
    while (got < 0 && errno == EINTR);
  }
  close(fd);
  if (got < 0) return RecordingFormat::none;
  return recordingFormatOf(std::string_view(bytes, static_cast<std::size_t>(got)));
}
