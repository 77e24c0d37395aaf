#include "output/matrix_files.h"

#include <bit>
#include <cstring>
#include <vector>

#include "output/file_kind.h"

ValuesFormat valuesFormatOf(std::string_view path) {
  if (nameEndsWith(path, ".npy")) return ValuesFormat::npy;
  if (nameEndsWith(path, ".csv")) return ValuesFormat::csv;
  return ValuesFormat::none;
}

std::string npyHeader(std::int64_t rows, std::int64_t columns) {
  std::string dictionary = "{'descr': '<f4', 'fortran_order': False, 'shape': (" + std::to_string(rows) + ", " +
                           std::to_string(columns) + "), }";
  // magic (6) + version (2) + length (2) + dictionary + padding + '\n'
  const std::size_t unpadded = 10 + dictionary.size() + 1;
  dictionary.append((64 - unpadded % 64) % 64, ' ');
  dictionary += '\n';
  const std::size_t length = dictionary.size();
  std::string header("\x93NUMPY\x01\x00", 8);
  header += char(length & 0xFF);
  header += char(length >> 8 & 0xFF);
  return header + dictionary;
}

bool npyWriteHeader(std::FILE* file, std::int64_t rows, std::int64_t columns) {
  const std::string header = npyHeader(rows, columns);
  return std::fwrite(header.data(), 1, header.size(), file) == header.size();
}

bool npyWriteRow(std::FILE* file, const float* values, std::int64_t count) {
  static_assert(std::endian::native == std::endian::little, "the NPY data are written as the host holds them");
  return std::fwrite(values, sizeof(float), std::size_t(count), file) == std::size_t(count);
}

bool csvWriteRow(std::FILE* file, const float* values, std::int64_t count) {
  bool ok = true;
  for (std::int64_t j = 0; j < count; ++j)
    ok = std::fprintf(file, j + 1 < count ? "%.9g," : "%.9g\n", double(values[j])) > 0 && ok;
  if (count == 0) ok = std::fputc('\n', file) != EOF && ok;
  return ok;
}
