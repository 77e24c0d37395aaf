// The mapped and the placed NPY file against the same array written value by
// value, and what is left when the space cannot be had.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "output/atomic_file.h"
#include "output/matrix_files.h"
#include "output/npy_mapping.h"

namespace {
namespace fs = std::filesystem;

std::string contentsOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct TemporaryDirectory {
  fs::path path = fs::temp_directory_path() / ("veskan_npy_mapping_" + std::to_string(::getpid()));
  TemporaryDirectory() {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TemporaryDirectory() { fs::remove_all(path); }
};

TEST(NpyMapping, HoldsWhatTheRowByRowWriterWrites) {
  const TemporaryDirectory dir;
  for (auto [rows, columns] : {std::pair<int, int>{3, 5}, {1, 1}, {0, 7}, {40, 1000}}) {
    const std::string shape = std::to_string(rows) + "x" + std::to_string(columns);
    const fs::path mappedPath = dir.path / ("mapped" + shape + ".npy"), writtenPath = dir.path / ("written" + shape + ".npy");
    AtomicFile mapped, written;
    ASSERT_EQ(atomicFileOpen(mapped, mappedPath.string()), AtomicFileResult::done);
    ASSERT_EQ(atomicFileOpen(written, writtenPath.string()), AtomicFileResult::done);
    NpyMapping mapping;
    std::string cause;
    int error = 0;
    const NpyMapStart start = npyMapBegin(mapped.file, mapped.descriptor, rows, columns, mapping, error, cause);
    if (start == NpyMapStart::notSupported) GTEST_SKIP() << "the temporary directory's file system cannot map files";
    ASSERT_EQ(start, NpyMapStart::mapped) << cause;
    ASSERT_EQ(npyWriteHeader(written.file, rows, columns, error), ValuesWrite::written);
    std::vector<float> row(static_cast<std::size_t>(columns));
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) row[std::size_t(c)] = float(r) * 0.25f - float(c) * 1e-3f;
      std::copy(row.begin(), row.end(), mapping.values + std::size_t(r) * std::size_t(columns));
      ASSERT_EQ(npyWriteRow(written.file, row.data(), columns, error), ValuesWrite::written);
    }
    EXPECT_FALSE(fs::exists(mappedPath));
    ASSERT_TRUE(npyMapEnd(mapping, error));
    ASSERT_EQ(atomicFileCommit(mapped), AtomicFileResult::done);
    ASSERT_EQ(atomicFileCommit(written), AtomicFileResult::done);
    EXPECT_EQ(contentsOf(mappedPath), contentsOf(writtenPath)) << shape;

    // Placed in pieces of two rows, the last piece first, as threads finish them.
    const fs::path placedPath = dir.path / ("placed" + shape + ".npy");
    AtomicFile placed;
    ASSERT_EQ(atomicFileOpen(placed, placedPath.string()), AtomicFileResult::done);
    std::int64_t dataOffset = 0;
    ASSERT_EQ(npyPlaceBegin(placed.file, placed.descriptor, rows, columns, dataOffset, error, cause),
              NpyPlaceStart::placed)
        << cause;
    for (int first = (rows - 1) / 2 * 2; first >= 0 && rows > 0; first -= 2) {
      const int count = std::min(2, rows - first);
      std::vector<float> piece;
      for (int r = first; r < first + count; ++r)
        for (int c = 0; c < columns; ++c) piece.push_back(float(r) * 0.25f - float(c) * 1e-3f);
      ASSERT_TRUE(npyPlaceRows(placed.descriptor, dataOffset, columns, first, count, piece.data(), error));
    }
    EXPECT_FALSE(fs::exists(placedPath));
    ASSERT_EQ(atomicFileCommit(placed), AtomicFileResult::done);
    EXPECT_EQ(contentsOf(placedPath), contentsOf(writtenPath)) << shape;
  }
}

TEST(NpyMapping, SpaceThatCannotBeHadFailsBeforeAnyValueAndLeavesNoFile) {
  const TemporaryDirectory dir;
  AtomicFile file;
  ASSERT_EQ(atomicFileOpen(file, (dir.path / "big.npy").string()), AtomicFileResult::done);
  NpyMapping mapping;
  std::string cause;
  // A shape whose bytes no file can hold.
  int error = 0;
  EXPECT_EQ(npyMapBegin(file.file, file.descriptor, std::int64_t(1) << 40, std::int64_t(1) << 40, mapping, error, cause),
            NpyMapStart::failed);
  EXPECT_EQ(error, EFBIG);
  EXPECT_FALSE(cause.empty());
  EXPECT_EQ(mapping.values, nullptr);
  atomicFileAbandon(file);

  // A file size limit stands in for a full disk: the reservation is refused.
  ASSERT_EQ(atomicFileOpen(file, (dir.path / "full.npy").string()), AtomicFileResult::done);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const NpyMapStart start = npyMapBegin(file.file, file.descriptor, 1000, 1000, mapping, error, cause);
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldHandler);
  if (start == NpyMapStart::notSupported) GTEST_SKIP() << "the temporary directory's file system cannot reserve space";
  EXPECT_EQ(start, NpyMapStart::failed);
  EXPECT_EQ(error, EFBIG) << cause;
  file.error = error;
  EXPECT_EQ(atomicFileCommit(file), AtomicFileResult::failed);
  EXPECT_TRUE(fs::is_empty(dir.path));

  // Placing the rows instead asks for the same space first.
  ASSERT_EQ(atomicFileOpen(file, (dir.path / "placed.npy").string()), AtomicFileResult::done);
  std::int64_t dataOffset = 0;
  EXPECT_EQ(npyPlaceBegin(file.file, file.descriptor, std::int64_t(1) << 40, std::int64_t(1) << 40, dataOffset, error,
                          cause),
            NpyPlaceStart::failed);
  EXPECT_EQ(error, EFBIG);
  std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const NpyPlaceStart placing = npyPlaceBegin(file.file, file.descriptor, 1000, 1000, dataOffset, error, cause);
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(placing, NpyPlaceStart::failed);
  EXPECT_EQ(error, EFBIG) << cause;
  file.error = error;
  EXPECT_EQ(atomicFileCommit(file), AtomicFileResult::failed);
  EXPECT_TRUE(fs::is_empty(dir.path));
}

}  // namespace
