#include "series/file_formats.h"

#include <array>
#include <cstdint>

namespace {

struct KnownFormat {
  std::size_t offset;
  std::string_view bytes;
  const char* name;
};

using namespace std::string_view_literals;

// The first tag of a FIF file is its identity: kind 100, type 31, 20 bytes.
const std::array<KnownFormat, 9> formats{{
    {0, "\0\0\0\x64\0\0\0\x1F\0\0\0\x14"sv, "a FIF file (MEG and EEG, as MNE-Python writes it)"},
    {0, "PK\x03\x04"sv, "a ZIP archive (NumPy's .npz is one)"},
    {0, "\x89HDF\r\n\x1A\n"sv, "an HDF5 file (MATLAB 7.3 .mat, EEGLAB .set, NWB and others)"},
    {0, "MATLAB 5.0 MAT-file"sv, "a MATLAB .mat file"},
    {0, "MATLAB 7.3 MAT-file"sv, "a MATLAB .mat file"},
    {0, "\x93NUMPY"sv, ""},  // read: never named
    {0, "XDF:"sv, "an XDF file"},
    {8, "CNT "sv, "a RIFF CNT file"},
    {0, "\x1F\x8B"sv, "a gzip-compressed file"},
}};

}  // namespace

std::optional<std::string> unreadFormatOf(std::string_view head) {
  for (const KnownFormat& f : formats) {
    if (head.size() >= f.offset + f.bytes.size() && head.substr(f.offset, f.bytes.size()) == f.bytes) {
      if (*f.name == '\0') return std::nullopt;
      return std::string(f.name);
    }
  }
  return std::nullopt;
}

std::string unreadFormatCause(const std::string& format) {
  return format + ", which veskan does not read: export it to EDF or BrainVision, or save the frames as a 2-D .npy "
                  "array (frames x channels)";
}

namespace {

// The extension of the last part of a name, lower case, with its dot.
std::string extensionOf(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return "";
  std::string extension(name.substr(dot));
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return extension;
}

// The last part of a name with another extension in place of its own.
std::string withExtension(std::string_view name, std::string_view extension) {
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return std::string(name.substr(0, name.find_last_of('.'))) + std::string(extension);
}

// Bytes no text of numbers holds: the controls other than the blanks.
bool binary(std::string_view head) {
  for (const char c : head) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x09 || (u > 0x0D && u < 0x20)) return true;
  }
  return false;
}

std::uint32_t bigEndian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// EGI's simple binary header: a version of 2 to 7 (written either way
// round), then big-endian a date and time that are one, a rate and a
// channel count.
bool egiSimpleBinary(std::string_view head) {
  if (head.size() < 36) return false;
  const std::uint32_t version = bigEndian(head, 0, 4), swapped = __builtin_bswap32(version);
  const std::uint32_t month = bigEndian(head, 6, 2), day = bigEndian(head, 8, 2), hour = bigEndian(head, 10, 2),
                      minute = bigEndian(head, 12, 2), second = bigEndian(head, 14, 2), rate = bigEndian(head, 20, 2),
                      channels = bigEndian(head, 22, 2);
  return ((version >= 2 && version <= 7) || (swapped >= 2 && swapped <= 7)) && month >= 1 && month <= 12 &&
         day >= 1 && day <= 31 && hour < 24 && minute < 60 && second < 60 && rate > 0 && channels > 0;
}

}  // namespace

std::optional<std::string> recordingPartCause(std::string_view fileName, std::string_view head,
                                              const std::function<bool(const std::string&)>& headerBeside) {
  const std::string extension = extensionOf(fileName);
  const auto giveHeader = [&](const std::string& part) {
    const std::string header = withExtension(fileName, ".vhdr");
    return part + " of a BrainVision recording, which is read through its header: give " +
           (headerBeside && headerBeside(header) ? header : std::string("the recording's .vhdr"));
  };
  for (const std::string_view mark : {"Brain Vision Data Exchange Marker File", "BrainVision Data Exchange Marker File"})
    if (head.substr(head.starts_with("\xef\xbb\xbf") ? 3 : 0).starts_with(mark)) return giveHeader("the markers");
  if (egiSimpleBinary(head)) return unreadFormatCause("an EGI simple binary file (.raw)");
  if (head.starts_with("Version ") && head.size() > 8 && head[8] >= '0' && head[8] <= '9')
    return unreadFormatCause(extension == ".cnt" ? "a Neuroscan CNT file" : "a Neuroscan file (CNT, EEG or AVG)");
  // A MATLAB file is read as a dataset before this; what is left is HDF5 alone.
  if (extension == ".set" && head.starts_with("\x89HDF"))
    return unreadFormatCause("an EEGLAB .set file of HDF5 without MATLAB's header");
  if (!binary(head)) return std::nullopt;
  if (extension == ".eeg") return giveHeader("the samples");
  if (extension == ".fdt") {
    const std::string set = withExtension(fileName, ".set");
    return "the samples of an EEGLAB dataset, which is read through its .set: give " +
           (headerBeside && headerBeside(set) ? set : std::string("the dataset's .set"));
  }
  if (extension == ".cnt") return unreadFormatCause("a CNT file of a kind not known here");
  if (extension == ".raw") return unreadFormatCause("a .raw file of a kind not known here");
  return std::nullopt;
}
