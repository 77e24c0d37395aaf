#include "output/matrix_output.h"

#include <algorithm>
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
}  // namespace

MatrixOutput writeMatrixOutput(const MatrixOutputRequest& r, int& writeError, std::string& cause) {
  writeError = 0;
  const int rows = r.frames2, columns = r.frames1;
  MatrixPairs pairs;
  if (matrixPairsMake(pairs, r.maps1, columns, r.channels, r.usedChannels, r.threads, cause) !=
      MatrixPairsResult::ok)
    return MatrixOutput::mismatched;
  const int band = std::min(rows, matrixOutputBandRows);
  // An .npy is mapped where the file system allows it: the kernel stores each
  // band straight into the file's pages, and only the figure and the
  // progress are left to the writer.
  NpyMapping mapping;
  struct Unmap {
    NpyMapping& mapping;
    ~Unmap() {
      int ignored = 0;
      (void)npyMapEnd(mapping, ignored);
    }
  } unmap{mapping};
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
  // errno belongs to the thread that writes.
  bool written = !values || r.valuesFormat != ValuesFormat::npy || npyWriteHeader(values, rows, columns);
  if (!written) writeError = errno;
  if (r.progress) progressStart(*r.progress, rows);
  const auto writeBand = [&](const float* computed, int first, int count) {
    for (int i = 0; i < count && written; ++i) {
      const float* row = computed + std::size_t(i) * std::size_t(columns);
      if (values)
        written = r.valuesFormat == ValuesFormat::npy ? npyWriteRow(values, row, columns)
                                                      : csvWriteRow(values, row, columns);
      if (!written) writeError = errno != 0 ? errno : EIO;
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
  if (r.progress) progressFinish(*r.progress);
  if (written && !npyMapEnd(mapping, writeError)) written = false;
  if (result != MatrixOutput::ok) return result;
  if (!written) {
    if (writeError == 0) writeError = EIO;
    return MatrixOutput::cannotWrite;
  }
  return MatrixOutput::ok;
}
