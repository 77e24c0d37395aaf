#pragma once
// Small .npy files made whole in memory (numpy's format 1.0, little-endian,
// C order), for the tables and labels batch mode writes beside the matrix.
#include <cstdint>
#include <string>
#include <vector>

// The magic, the version and the header, padded with blanks so that the data
// start at a multiple of 64 bytes.  descr: numpy's type ("<f8", "<i8");
// columns < 0: a one-dimensional array of rows values.
std::string npyHeaderOf(const char* descr, std::int64_t rows, std::int64_t columns);

// A one-dimensional int64 array of whole numbers of any width.
template <class Whole>
std::string npyInt64Bytes(const std::vector<Whole>& values) {
  std::string out = npyHeaderOf("<i8", std::int64_t(values.size()), -1);
  for (const Whole v : values) {
    const std::int64_t wide = v;
    out.append(reinterpret_cast<const char*>(&wide), sizeof wide);
  }
  return out;
}
