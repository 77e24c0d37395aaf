#pragma once
// Frames in a NumPy .npy file: a 2-D array of frames x channels of float32 or
// float64 values, little- or big-endian, in C or Fortran order.  float64 values
// are rounded to the nearest float32, as reading a frame data file rounds its
// numbers; a value that is not a finite float32 then ends the frames, as a word
// that is not a number ends a frame data file.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct NpyLayout {
  std::int64_t frames = 0, channels = 0;
  bool fortranOrder = false;  // channel-major on disk
  bool bigEndian = false;
  int itemSize = 4;           // 4: float32, 8: float64
  std::uint64_t dataOffset = 0;
};

// The bytes parseNpyHeader may need from the start of the file.
inline constexpr std::size_t npyHeaderLimit = 12 + 65536;

// Whether the bytes begin as an .npy file does.
bool looksLikeNpy(std::string_view head);

enum class NpyRead { ok, badHeader, unsupported, truncated, cannotRead, notFinite, stopped };

// The layout from the file's first bytes (up to npyHeaderLimit of them) and
// its size.  badHeader: not a well-formed header; unsupported: a well-formed
// array of another shape or type; truncated: less data than the shape needs.
// cause says what was found.
[[nodiscard]] NpyRead parseNpyHeader(std::string_view head, std::uint64_t fileSize, NpyLayout& layout,
                                     std::string& cause);

// Frames first .. first + count - 1 (within layout.frames), frame-major,
// appended to values.  notFinite: the values up to the first one that is not
// a finite float32 (in frame-major order) are appended, and cause names its
// frame and channel; cannotRead: the file could not be read (errno).
// stopAsked is asked after every megabyte read; true ends the reading with
// stopped and nothing appended.
[[nodiscard]] NpyRead readNpyFrames(std::FILE* file, const NpyLayout& layout, std::int64_t first, std::int64_t count,
                                    std::vector<float>& values, std::string& cause,
                                    const std::function<bool()>& stopAsked = {});
// As readNpyFrames, into `values`, which has room for count x channels of
// them, so that a caller may read the frames into the block it keeps;
// valuesRead: how many of them hold the frames' values (those before the
// first that is no finite float32 for notFinite, none for any failure).
[[nodiscard]] NpyRead readNpyFramesInto(std::FILE* file, const NpyLayout& layout, std::int64_t first,
                                        std::int64_t count, float* values, std::size_t& valuesRead,
                                        std::string& cause, const std::function<bool()>& stopAsked = {});
