#pragma once
// The checks a recording's files pass before the signal library sees them.
// Each is true when the file passes; otherwise what names the part at fault.
#include <cstdint>
#include <string>
#include <vector>

#include "recordings/recording.h"

std::string recordingLower(std::string text);
std::string recordingTrimmed(const char* text);

// The recording and, for BrainVision, the data and marker files its header
// names: each one a regular file (a FIFO or a device would hold the reading
// up or never end), the companions only where they exist.
[[nodiscard]] bool recordingFilesPlain(const std::string& path, RecordingFormat format, std::string& what);
// The library would take a file with one maker's mark for that maker's
// system whatever it is.
[[nodiscard]] bool recordingCarriesForeignMark(const std::string& path);
[[nodiscard]] bool edfHeaderSound(const std::string& path, RecordingFormat format, std::uintmax_t fileBytes,
                                  std::string& what);
[[nodiscard]] bool gdfHeaderSound(const std::string& path, std::uintmax_t fileBytes, std::string& what);
[[nodiscard]] bool brainVisionHeaderSound(const std::string& path, std::string& what);
[[nodiscard]] bool cntHeaderSound(const std::string& path, std::uintmax_t fileBytes, std::string& what);

// The data and marker files a BrainVision header names (DataFile=,
// MarkerFile=), each in the header's folder; "" for one not named, or named
// with a folder of its own, which the header's checks refuse.
struct BrainVisionFiles {
  std::string data;
  std::string markers;
};
BrainVisionFiles brainVisionFiles(const std::string& header);

// The factor to microvolts of each BrainVision channel by the unit its header
// line gives: 0 where none is given (microvolts by the format's default), NaN
// where it is no voltage.  unitNames holds the units as written.
std::vector<double> brainVisionUnits(const std::string& path, std::size_t channels,
                                     std::vector<std::string>& unitNames);

// The physical dimension of each EDF or BDF signal as its header writes it
// ("" where the header is shorter).
std::vector<std::string> edfUnitNames(const std::string& path, std::size_t channels);
