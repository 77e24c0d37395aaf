// The kernel when its memory can be had, the definitions pair by pair when not.
#include <cstddef>

#include "matrix/correlation.h"
#include "matrix/matrix.h"

namespace {
bool ascendingWithin(int channels, std::span<const int> used) {
  for (std::size_t i = 0; i < used.size(); ++i)
    if (used[i] < 0 || used[i] >= channels || (i > 0 && used[i] <= used[i - 1])) return false;
  return true;
}

MatrixPairsResult mismatched(std::string& cause, const char* what) {
  cause = what;
  return MatrixPairsResult::mismatched;
}

MatrixPairsResult checkRows(const MatrixPairs& pairs, const float* maps2, int firstRow, int rowCount,
                            std::string& cause) {
  if (!pairs.maps1) return mismatched(cause, "the pairs were never made");
  if (!maps2 || firstRow < 0 || rowCount < 0) return mismatched(cause, "no rows of series 2");
  return MatrixPairsResult::ok;
}

// Row r of the band, pair by pair.
template <class Store>
void pairByPair(const MatrixPairs& pairs, const float* maps2, int firstRow, int rowCount, bool polarityOn,
                Store store) {
  const std::size_t channels = std::size_t(pairs.channels);
  for (int r = 0; r < rowCount; ++r) {
    const float* map2 = maps2 + std::size_t(firstRow + r) * channels;
    for (int j = 0; j < pairs.frames1; ++j)
      store(std::size_t(r) * std::size_t(pairs.frames1) + std::size_t(j),
            float(mapCorrelation(pairs.maps1 + std::size_t(j) * channels, map2, pairs.usedChannels, polarityOn)));
  }
}
}  // namespace

MatrixPairsResult matrixPairsMake(MatrixPairs& pairs, const float* maps1, int frames1, int channels,
                                  std::span<const int> usedChannels, MatrixThreads threads, std::string& cause) {
  pairs = MatrixPairs{};
  if (!maps1 || frames1 <= 0) return mismatched(cause, "no frames in series 1");
  if (!ascendingWithin(channels, usedChannels))
    return mismatched(cause, "the used channels are not ascending within the channels");
  pairs.maps1 = maps1;
  pairs.frames1 = frames1;
  pairs.channels = channels;
  pairs.usedChannels = usedChannels;
  // Without the panel's memory every row is computed pair by pair.
  if (!matrixPanelMake(pairs.panel, maps1, frames1, channels, usedChannels, threads)) pairs.panel = MatrixPanel{};
  return MatrixPairsResult::ok;
}

MatrixPairsResult matrixPairsRows(const MatrixPairs& pairs, const float* maps2, int firstRow, int rowCount,
                                  bool polarityOn, float* values, MatrixThreads threads, std::string& cause,
                                  MatrixStores stores) {
  if (checkRows(pairs, maps2, firstRow, rowCount, cause) != MatrixPairsResult::ok) return MatrixPairsResult::mismatched;
  if (!values) return mismatched(cause, "nowhere to put the values");
  if (pairs.panel.values && matrixRows(pairs.panel, maps2, pairs.channels, pairs.usedChannels, firstRow, rowCount,
                                       polarityOn, values, threads, MatrixKernel::automatic, stores))
    return MatrixPairsResult::ok;
  pairByPair(pairs, maps2, firstRow, rowCount, polarityOn, [&](std::size_t i, float c) { values[i] = c; });
  return MatrixPairsResult::ok;
}

MatrixPairsResult matrixPairsColours(const MatrixPairs& pairs, const float* maps2, int firstRow, int rowCount,
                                     const MatrixColourEdges& edges, float* values, std::int16_t* colours,
                                     MatrixThreads threads, std::string& cause) {
  if (checkRows(pairs, maps2, firstRow, rowCount, cause) != MatrixPairsResult::ok) return MatrixPairsResult::mismatched;
  if (!colours) return mismatched(cause, "nowhere to put the colours");
  if (pairs.panel.values && matrixRowsColours(pairs.panel, maps2, pairs.channels, pairs.usedChannels, firstRow,
                                              rowCount, edges, values, colours, threads))
    return MatrixPairsResult::ok;
  pairByPair(pairs, maps2, firstRow, rowCount, edges.polarityOn, [&](std::size_t i, float c) {
    if (values) values[i] = c;
    colours[i] = matrixPlainColour(matrixPlainEnhance(c, edges.exponent), edges.polarityOn);
  });
  return MatrixPairsResult::ok;
}
