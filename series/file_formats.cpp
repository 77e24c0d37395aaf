#include "series/file_formats.h"

#include <array>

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
    {0, "\x93NUMPY"sv, ""},  // read: never named
    {0, "XDF:"sv, "an XDF file"},
    {0, "Version 3.0"sv, "a Neuroscan CNT file"},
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
