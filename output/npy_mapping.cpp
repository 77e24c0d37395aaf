#include "output/npy_mapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "output/matrix_files.h"

namespace {

// 0 when all is written, else the system's error number of the write that
// failed (EIO for one that wrote nothing).
int writeAll(int fd, const char* data, std::size_t size, off_t at) {
  while (size > 0) {
    const ssize_t written = pwrite(fd, data, size, at);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno != 0 ? errno : EIO;
    if (written == 0) return EIO;
    data += written;
    size -= std::size_t(written);
    at += written;
  }
  return 0;
}

NpyMapStart failWith(int& error, std::string& cause, const char* what, int systemError) {
  error = systemError != 0 ? systemError : EIO;
  cause = std::string(what) + ": " + std::strerror(error);
  return NpyMapStart::failed;
}

}  // namespace

namespace {

// The checks and the size of an array's file, shared by both ways of writing it.
bool npyBytes(std::int64_t rows, std::int64_t columns, const std::string& header, std::uint64_t& bytes, int& error,
              std::string& cause) {
  if (rows < 0 || columns < 0) return failWith(error, cause, "a negative shape", EINVAL), false;
  constexpr std::uint64_t largest = std::uint64_t(std::numeric_limits<off_t>::max());
  if (columns != 0 && std::uint64_t(rows) > (largest - header.size()) / sizeof(float) / std::uint64_t(columns))
    return failWith(error, cause, "the matrix is too large for a file", EFBIG), false;
  bytes = header.size() + std::uint64_t(rows) * std::uint64_t(columns) * sizeof(float);
  return true;
}

}  // namespace

NpyPlaceStart npyPlaceBegin(std::FILE* file, int descriptor, std::int64_t rows, std::int64_t columns,
                            std::int64_t& dataOffset, int& error, std::string& cause) {
  dataOffset = 0;
  error = 0;
  cause.clear();
  if (!file) return failWith(error, cause, "the file is not open", EBADF), NpyPlaceStart::failed;
  const std::string header = npyHeader(rows, columns);
  std::uint64_t bytes = 0;
  if (!npyBytes(rows, columns, header, bytes, error, cause)) return NpyPlaceStart::failed;
  if (std::fflush(file) != 0) return failWith(error, cause, "cannot write", errno), NpyPlaceStart::failed;
  if (descriptor < 0 || lseek(descriptor, 0, SEEK_END) != 0) return NpyPlaceStart::notSupported;
  if (fallocate(descriptor, 0, 0, off_t(bytes)) != 0) {
    const int systemError = errno;
    // Without a reservation a full disk shows as a failed write instead.
    if (systemError != EOPNOTSUPP && systemError != ENOSYS && systemError != EINVAL && systemError != ENODEV) {
      (void)!ftruncate(descriptor, 0);
      return failWith(error, cause, "cannot reserve the space", systemError), NpyPlaceStart::failed;
    }
  }
  if (const int systemError = writeAll(descriptor, header.data(), header.size(), 0); systemError != 0)
    return failWith(error, cause, "cannot write", systemError), NpyPlaceStart::failed;
  dataOffset = std::int64_t(header.size());
  return NpyPlaceStart::placed;
}

bool npyPlaceRows(int descriptor, std::int64_t dataOffset, std::int64_t columns, std::int64_t firstRow,
                  std::int64_t rowCount, const float* values, int& error) {
  const std::size_t size = std::size_t(rowCount) * std::size_t(columns) * sizeof(float);
  const off_t at = off_t(dataOffset + firstRow * columns * std::int64_t(sizeof(float)));
  const int systemError = writeAll(descriptor, reinterpret_cast<const char*>(values), size, at);
  if (systemError == 0) return true;
  error = systemError;
  return false;
}

NpyMapping::~NpyMapping() {
  int ignored = 0;
  (void)npyMapEnd(*this, ignored);
}

NpyMapStart npyMapBegin(std::FILE* file, int descriptor, std::int64_t rows, std::int64_t columns, NpyMapping& mapping, int& error,
                        std::string& cause) {
  (void)npyMapEnd(mapping, error);
  error = 0;
  cause.clear();
  if (!file) return failWith(error, cause, "the file is not open", EBADF);
  const std::string header = npyHeader(rows, columns);
  std::uint64_t bytes = 0;
  if (!npyBytes(rows, columns, header, bytes, error, cause)) return NpyMapStart::failed;
  if (bytes > std::numeric_limits<std::size_t>::max()) return failWith(error, cause, "the matrix is too large", EFBIG);
  if (std::fflush(file) != 0) return failWith(error, cause, "cannot write", errno);
  const int fd = descriptor;
  if (fd < 0 || lseek(fd, 0, SEEK_END) != 0) return NpyMapStart::notSupported;
  // The space first, so that storing into the mapping can never meet a full disk.
  if (fallocate(fd, 0, 0, off_t(bytes)) != 0) {
    const int systemError = errno;
    if (systemError == EOPNOTSUPP || systemError == ENOSYS || systemError == EINVAL || systemError == ENODEV)
      return NpyMapStart::notSupported;
    (void)!ftruncate(fd, 0);
    return failWith(error, cause, "cannot reserve the space", systemError);
  }
  void* base = mmap(nullptr, std::size_t(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) {
    const int systemError = errno;
    if (ftruncate(fd, 0) != 0) return failWith(error, cause, "cannot map the file", systemError);
    return NpyMapStart::notSupported;
  }
  if (const int systemError = writeAll(fd, header.data(), header.size(), 0); systemError != 0) {
    munmap(base, std::size_t(bytes));
    return failWith(error, cause, "cannot write", systemError);
  }
  mapping.base = base;
  mapping.bytes = std::size_t(bytes);
  // The header is a multiple of 64 bytes long, so the values are aligned for any vector.
  mapping.values = reinterpret_cast<float*>(static_cast<char*>(base) + header.size());
  return NpyMapStart::mapped;
}

bool npyMapEnd(NpyMapping& mapping, int& error) {
  if (!mapping.base) return true;
  const bool unmapped = munmap(mapping.base, mapping.bytes) == 0;
  if (!unmapped && error == 0) error = errno != 0 ? errno : EIO;
  mapping.base = nullptr;
  mapping.bytes = 0;
  mapping.values = nullptr;
  return unmapped;
}
