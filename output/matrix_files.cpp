#include "output/matrix_files.h"

#include <bit>
#include <cerrno>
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

namespace {
// The outcome of writes begun with errno cleared: the system's reason of the
// first that failed is what errno holds after it.
ValuesWrite outcome(bool ok, int& systemError) {
  systemError = ok ? 0 : errno != 0 ? errno : EIO;
  return ok ? ValuesWrite::written : ValuesWrite::cannotWrite;
}
}  // namespace

ValuesWrite npyWriteHeader(std::FILE* file, std::int64_t rows, std::int64_t columns, int& systemError) {
  const std::string header = npyHeader(rows, columns);
  errno = 0;
  return outcome(std::fwrite(header.data(), 1, header.size(), file) == header.size(), systemError);
}

ValuesWrite npyWriteRow(std::FILE* file, const float* values, std::int64_t count, int& systemError) {
  static_assert(std::endian::native == std::endian::little, "the NPY data are written as the host holds them");
  errno = 0;
  return outcome(std::fwrite(values, sizeof(float), std::size_t(count), file) == std::size_t(count), systemError);
}

ValuesWrite csvWriteRow(std::FILE* file, const float* values, std::int64_t count, int& systemError) {
  errno = 0;
  for (std::int64_t j = 0; j < count; ++j)
    if (std::fprintf(file, j + 1 < count ? "%.9g," : "%.9g\n", double(values[j])) <= 0) return outcome(false, systemError);
  if (count == 0 && std::fputc('\n', file) == EOF) return outcome(false, systemError);
  return outcome(true, systemError);
}
