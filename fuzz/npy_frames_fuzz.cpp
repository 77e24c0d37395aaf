// The .npy frame reader on arbitrary bytes: the header, then every frame the
// header promises, read from the bytes as a file.  Whatever it returns must
// stay within what the file holds.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "series/npy_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  NpyLayout layout;
  std::string cause;
  if (parseNpyHeader(bytes.substr(0, npyHeaderLimit), size, layout, cause) != NpyRead::ok) {
    if (cause.empty()) std::abort();
    return 0;
  }
  if (layout.channels < 1 || layout.frames < 0 || layout.dataOffset > size ||
      static_cast<std::uint64_t>(layout.frames) * static_cast<std::uint64_t>(layout.channels) *
              static_cast<std::uint64_t>(layout.itemSize) > size - layout.dataOffset)
    std::abort();
  std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (!file) return 0;
  // All frames, then a part from the middle.
  for (const auto& [first, count] : {std::pair{std::int64_t{0}, layout.frames}, {layout.frames / 2, layout.frames / 3}}) {
    std::vector<float> values;
    const NpyRead read = readNpyFrames(file, layout, first, count, values, cause);
    if (values.size() > static_cast<std::size_t>(count * layout.channels)) std::abort();
    if (read == NpyRead::ok && values.size() != static_cast<std::size_t>(count * layout.channels)) std::abort();
    for (const float v : values) {
      if (!std::isfinite(v)) std::abort();
    }
  }
  std::fclose(file);
  return 0;
}
