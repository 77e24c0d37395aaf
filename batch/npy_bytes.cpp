#include "batch/npy_bytes.h"

#include <bit>

static_assert(std::endian::native == std::endian::little, "the .npy files say little-endian");

std::string npyHeaderOf(const char* descr, std::int64_t rows, std::int64_t columns) {
  std::string dict = std::string("{'descr': '") + descr + "', 'fortran_order': False, 'shape': (" +
                     std::to_string(rows) + (columns < 0 ? "," : ", " + std::to_string(columns)) + "), }";
  std::size_t total = 10 + dict.size() + 1;
  dict.append((64 - total % 64) % 64, ' ');
  dict += '\n';
  std::string header("\x93NUMPY\x01\x00", 8);
  header += char(dict.size() & 0xff);
  header += char(dict.size() >> 8);
  return header + dict;
}
