#include "output/matrix_output.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "matrix/matrix.h"
#include "output/npy_mapping.h"

namespace {
// The one thread that takes each computed band to the writers (and the
// progress line) while the next band is computed: handed a band, it works on
// it until the next hand-over, which waits for it.
class BandWriter {
 public:
  explicit BandWriter(std::function<void(const float*, int, int)> write) : write_(std::move(write)) {}
  BandWriter(const BandWriter&) = delete;
  BandWriter& operator=(const BandWriter&) = delete;
  ~BandWriter() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ended_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  // Waits until the band handed before is written.
  void finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !pending_; });
  }
  // False when no thread can be had: the caller writes the band itself.
  [[nodiscard]] bool hand(const float* band, int first, int count) {
    finish();
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { run(); });
      } catch (const std::system_error&) {
        return false;
      }
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      band_ = band, first_ = first, count_ = count, pending_ = true;
    }
    changed_.notify_all();
    return true;
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return pending_ || ended_; });
      if (!pending_) return;
      lock.unlock();
      write_(band_, first_, count_);
      lock.lock();
      pending_ = false;
      changed_.notify_all();
    }
  }
  std::function<void(const float*, int, int)> write_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
  const float* band_ = nullptr;
  int first_ = 0, count_ = 0;
  bool pending_ = false, ended_ = false;
};
// The largest buffer of rows one thread computes before it writes them.
constexpr std::size_t pieceBytes = std::size_t(2) << 20;
// The part of series 1 that one tile of rows a piece pays for.
constexpr std::size_t placeSeriesBytes = std::size_t(8) << 20;

// An .npy without a figure: every thread of the team takes pieces of rows in
// turn, computes each into a buffer of its own that stays in its cache and
// writes it at its place in the file, so that the copies into the file run
// on every core beside the computing and no page of the file is cleared
// first.  Only the rows' order in the file is kept, not the order of writing.
MatrixOutput placeMatrixRows(const MatrixOutputRequest& r, const MatrixPairs& pairs, std::int64_t dataOffset,
                             int& writeError, std::string& cause) {
  const int rows = r.frames2, columns = r.frames1;
  // No more threads than the cores the process may use, as the kernel's own team.
  const int team = std::max(1, std::min({matrixTeamSize(r.threads), matrixTeamSize(0), rows}));
  const std::size_t rowBytes = std::size_t(columns) * sizeof(float);
  // Whole tiles of the kernel, and enough pieces for every thread to finish near the others.
  int pieceRows = int(std::max<std::size_t>(1, std::min<std::size_t>(pieceBytes / rowBytes, std::size_t(rows))));
  pieceRows = std::max(1, std::min(pieceRows, (rows + 8 * team - 1) / (8 * team)));
  // Rows so long that fewer than a tile fit would leave part of each tile
  // empty and read all of series 1 for a few rows: a tile at least.  Each
  // piece reads all of series 1 once, so where that is large (from memory
  // rather than the shared cache) a piece takes a tile more for every 8 MB
  // of it: 84 rows at 50,000 frames of 256 channels, which took the kernel
  // there from 470 to 760 GFLOP/s on 4 threads; 24 rows stay 24 up to 16 MB.
  const std::size_t seriesBytes = std::size_t(columns) * std::size_t(pairs.panel.usedCount) * sizeof(float);
  const int seriesRows = 12 * int((seriesBytes + placeSeriesBytes - 1) / placeSeriesBytes);
  pieceRows = std::max({pieceRows, std::min(12, (rows + team - 1) / team),
                        std::min(seriesRows, (rows + 8 * team - 1) / (8 * team))});
  if (pieceRows >= 12) pieceRows = pieceRows / 12 * 12;
  const int pieces = (rows + pieceRows - 1) / pieceRows;
  std::vector<std::vector<float>> buffers;
  try {
    buffers.resize(static_cast<std::size_t>(team));
    for (std::vector<float>& b : buffers) b.resize(std::size_t(pieceRows) * std::size_t(columns));
  } catch (const std::bad_alloc&) {
    return MatrixOutput::noMemory;
  }
  std::atomic<int> nextPiece{0}, rowsDone{0};
  std::atomic<bool> stop{false};
  std::mutex failureMutex;
  MatrixOutput failure = MatrixOutput::ok;
  int failureError = 0;
  std::string failureCause;
  const auto work = [&](int worker) {
    float* const buffer = buffers[std::size_t(worker)].data();
    for (int piece = nextPiece++; piece < pieces && !stop; piece = nextPiece++) {
      const int first = piece * pieceRows, count = std::min(pieceRows, rows - first);
      std::string why;
      int error = 0;
      MatrixOutput result = MatrixOutput::ok;
      if (matrixPairsRows(pairs, r.maps2, first, count, r.polarityOn, buffer, 1, why) != MatrixPairsResult::ok)
        result = MatrixOutput::mismatched;
      else if (!npyPlaceRows(r.valuesDescriptor, dataOffset, columns, first, count, buffer, error))
        result = MatrixOutput::cannotWrite;
      if (result != MatrixOutput::ok) {
        const std::lock_guard<std::mutex> lock(failureMutex);
        if (failure == MatrixOutput::ok) failure = result, failureError = error, failureCause = why;
        stop = true;
        return;
      }
      const int done = rowsDone += count;
      if (worker == 0 && r.progress) progressUpdate(*r.progress, done);
    }
  };
  {
    std::vector<std::thread> helpers;
    for (int w = 1; w < team; ++w) {
      try {
        helpers.emplace_back(work, w);
      } catch (const std::system_error&) {
        break;  // fewer threads do the same work
      }
    }
    work(0);
    for (std::thread& helper : helpers) helper.join();
  }
  if (failure == MatrixOutput::cannotWrite) writeError = failureError != 0 ? failureError : EIO;
  if (failure == MatrixOutput::mismatched) cause = failureCause;
  if (failure == MatrixOutput::ok && r.progress) progressUpdate(*r.progress, rows);
  return failure;
}

}  // namespace

MatrixOutput writeMatrixOutput(const MatrixOutputRequest& r, int& writeError, std::string& cause) {
  writeError = 0;
  const int rows = r.frames2, columns = r.frames1;
  MatrixPairs pairs;
  if (matrixPairsMake(pairs, r.maps1, columns, r.channels, r.usedChannels, r.threads, cause) !=
      MatrixPairsResult::ok)
    return MatrixOutput::mismatched;
  const int band = std::min(rows, matrixOutputBandRows);
  if (r.values && r.valuesFormat == ValuesFormat::npy && !r.figure) {
    std::int64_t dataOffset = 0;
    switch (npyPlaceBegin(r.values, r.valuesDescriptor, rows, columns, dataOffset, writeError, cause)) {
      case NpyPlaceStart::failed: return MatrixOutput::cannotWrite;
      case NpyPlaceStart::notSupported: cause.clear(); break;
      case NpyPlaceStart::placed: {
        cause.clear();
        if (r.progress) progressBegin(*r.progress, rows);
        const MatrixOutput placed = placeMatrixRows(r, pairs, dataOffset, writeError, cause);
        if (r.progress) progressEnd(*r.progress);
        return placed;
      }
    }
  }
  // An .npy is mapped where the file system allows it: the kernel stores each
  // band straight into the file's pages, and only the figure and the
  // progress are left to the writer.
  NpyMapping mapping;
  if (r.values && r.valuesFormat == ValuesFormat::npy &&
      npyMapBegin(r.values, r.valuesDescriptor, rows, columns, mapping, writeError, cause) == NpyMapStart::failed)
    return MatrixOutput::cannotWrite;
  cause.clear();
  std::vector<float> buffers[2];
  try {
    if (!mapping.values)
      for (std::vector<float>& b : buffers) b.resize(std::size_t(band) * std::size_t(columns));
  } catch (const std::bad_alloc&) {
    return MatrixOutput::noMemory;
  }
  std::FILE* values = mapping.values ? nullptr : r.values;
  bool written = !values || r.valuesFormat != ValuesFormat::npy ||
                 npyWriteHeader(values, rows, columns, writeError) == ValuesWrite::written;
  if (r.progress) progressBegin(*r.progress, rows);
  const auto writeBand = [&](const float* computed, int first, int count) {
    for (int i = 0; i < count && written; ++i) {
      const float* row = computed + std::size_t(i) * std::size_t(columns);
      if (values)
        written = (r.valuesFormat == ValuesFormat::npy ? npyWriteRow(values, row, columns, writeError)
                                                       : csvWriteRow(values, row, columns, writeError)) ==
                  ValuesWrite::written;
      if (r.figure) figureAddRow(r.figure, row);
      if (r.progress) progressUpdate(*r.progress, first + i + 1);
    }
  };
  MatrixOutput result = MatrixOutput::ok;
  {
    BandWriter writer(writeBand);
    for (int first = 0, which = 0; first < rows; first += band, which ^= 1) {
      const int count = std::min(band, rows - first);
      float* computed =
          mapping.values ? mapping.values + std::size_t(first) * std::size_t(columns) : buffers[which].data();
      const MatrixPairsResult made =
          matrixPairsRows(pairs, r.maps2, first, count, r.polarityOn, computed, r.threads, cause);
      writer.finish();
      if (made != MatrixPairsResult::ok) {
        result = MatrixOutput::mismatched;
        break;
      }
      if (!written) break;
      if (!writer.hand(computed, first, count)) writeBand(computed, first, count);
    }
  }
  if (r.progress) progressEnd(*r.progress);
  if (written && !npyMapEnd(mapping, writeError)) written = false;
  if (result != MatrixOutput::ok) return result;
  if (!written) {
    if (writeError == 0) writeError = EIO;
    return MatrixOutput::cannotWrite;
  }
  return MatrixOutput::ok;
}
