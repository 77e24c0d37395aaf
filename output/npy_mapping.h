#pragma once
// An NPY file of float32 values whose data the computation stores straight
// into the file's pages: no copy into the page cache by a writer, no writer
// thread.  The file gets its whole size on disk before any value is stored,
// so a full disk shows as an error here and never as a fault while storing.
// The file is meant to be an AtomicFile's temporary, so that it takes its
// final name only once complete and an interrupted run leaves nothing under
// that name.
#include <cstddef>
#include <cstdint>
#include <string>

#include <cstdio>

// Hands its pages back when it goes, as npyMapEnd does but with no word of a
// failure: a caller that needs to know ends it itself first.
struct NpyMapping {
  void* base = nullptr;
  std::size_t bytes = 0;
  float* values = nullptr;  // row r, column c at values[r x columns + c]

  NpyMapping() = default;
  NpyMapping(const NpyMapping&) = delete;
  NpyMapping& operator=(const NpyMapping&) = delete;
  ~NpyMapping();
};

enum class NpyMapStart : std::int16_t {
  mapped,
  // The file system cannot reserve the space or map the file: nothing was
  // written, and the caller writes the file as before.
  notSupported,
  // error holds the system's error (a full disk: ENOSPC); cause says what failed.
  failed,
};

// The header of a (rows, columns) array is written and the data mapped behind
// it; `file` must be open for writing and still empty, `descriptor` the file
// it writes to (a stream need not have one of its own: notSupported when -1).
[[nodiscard]] NpyMapStart npyMapBegin(std::FILE* file, int descriptor, std::int64_t rows, std::int64_t columns,
                                      NpyMapping& mapping, int& error, std::string& cause);
// Hands the pages back to the file (they reach the disk as written pages
// do); false with error set when that fails.  Safe on an unmapped one.
[[nodiscard]] bool npyMapEnd(NpyMapping& mapping, int& error);

// The same file written in place rather than mapped: the header written and
// the whole size reserved where the file system can (a full disk then shows
// here; elsewhere as a failed write), after which any thread writes whole
// rows at their places with npyPlaceRows, in any order.  Writing copies each
// row into the file's pages once, where storing into a mapping first has the
// system clear every new page.
enum class NpyPlaceStart : std::int16_t {
  placed,
  notSupported,  // no descriptor, or the file is not empty: nothing written
  failed,        // error and cause as for npyMapBegin
};

[[nodiscard]] NpyPlaceStart npyPlaceBegin(std::FILE* file, int descriptor, std::int64_t rows, std::int64_t columns,
                                          std::int64_t& dataOffset, int& error, std::string& cause);
// Rows firstRow .. firstRow + rowCount - 1 of `columns` values each, from
// `values`; false with error set when the system refuses.
[[nodiscard]] bool npyPlaceRows(int descriptor, std::int64_t dataOffset, std::int64_t columns, std::int64_t firstRow,
                                std::int64_t rowCount, const float* values, int& error);
