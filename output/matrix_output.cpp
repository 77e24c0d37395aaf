#include "output/matrix_output.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <thread>
#include <vector>

#include "matrix/matrix.h"

MatrixOutput writeMatrixOutput(const MatrixOutputRequest& r, int& writeError, std::string& cause) {
  writeError = 0;
  const int rows = r.frames2, columns = r.frames1;
  MatrixPairs pairs;
  if (matrixPairsMake(pairs, r.maps1, columns, r.channels, r.usedChannels, r.threads, cause) !=
      MatrixPairsResult::ok)
    return MatrixOutput::mismatched;
  const int band = std::min(rows, matrixOutputBandRows);
  std::vector<float> buffers[2];
  try {
    for (std::vector<float>& b : buffers) b.resize(std::size_t(band) * std::size_t(columns));
  } catch (const std::bad_alloc&) {
    return MatrixOutput::noMemory;
  }
  std::FILE* values = r.values;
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
  std::thread writer;
  MatrixOutput result = MatrixOutput::ok;
  for (int first = 0, which = 0; first < rows; first += band, which ^= 1) {
    const int count = std::min(band, rows - first);
    float* computed = buffers[which].data();
    const MatrixPairsResult made =
        matrixPairsRows(pairs, r.maps2, first, count, r.polarityOn, computed, r.threads, cause);
    if (writer.joinable()) writer.join();
    if (made != MatrixPairsResult::ok) {
      result = MatrixOutput::mismatched;
      break;
    }
    if (!written) break;
    writer = std::thread(writeBand, computed, first, count);
  }
  if (writer.joinable()) writer.join();
  if (r.progress) progressFinish(*r.progress);
  if (result != MatrixOutput::ok) return result;
  if (!written) {
    if (writeError == 0) writeError = EIO;
    return MatrixOutput::cannotWrite;
  }
  return MatrixOutput::ok;
}
