#include "matrix/linear_block_means.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#include "matrix/parallel.h"

namespace {
bool usedFit(int channels, std::span<const int> used) {
  for (std::size_t i = 0; i < used.size(); ++i)
    if (used[i] < 0 || used[i] >= channels || (i > 0 && used[i] <= used[i - 1])) return false;
  return true;
}

// sums[k x used + u] := the sum in double, frame by frame, of used channel u
// over block k of `blocks` blocks of b frames from frame `first` (the last
// block ends at first + frames).
void blockSums(const float* maps, int channels, std::span<const int> used, int first, int frames, int b, int blocks,
               double* sums, MatrixThreads threads) {
  const std::size_t n = used.size();
  matrixParallelFor(blocks, threads, 8, [&](int k) {
    double* s = sums + std::size_t(k) * n;
    std::fill(s, s + n, 0.0);
    const int f0 = first + k * b, f1 = first + std::min(frames, (k + 1) * b);
    for (int f = f0; f < f1; ++f) {
      const float* map = maps + std::size_t(f) * std::size_t(channels);
      for (std::size_t u = 0; u < n; ++u) s[u] += double(map[used[u]]);
    }
  });
}
}  // namespace

bool matrixLinearBlockMeans(const float* maps1, const float* maps2, int channels, std::span<const int> usedChannels,
                            const MatrixBlockGrid& grid, int firstBlockRow, int blockRowCount, float* means,
                            MatrixThreads threads) {
  const int width = matrixGridWidth(grid), height = matrixGridHeight(grid);
  if (width == 0 || !maps1 || !maps2 || !means || channels < 1 || !usedFit(channels, usedChannels) ||
      firstBlockRow < 0 || blockRowCount < 0 || blockRowCount > height - firstBlockRow)
    return false;
  if (blockRowCount == 0) return true;
  const std::size_t used = usedChannels.size();
  if (used == 0) {
    std::fill(means, means + std::size_t(width) * std::size_t(blockRowCount), 0.0f);
    return true;
  }
  const int b = grid.block;
  std::vector<double> sums1, sums2;
  try {
    sums1.resize(std::size_t(width) * used);
    sums2.resize(std::size_t(blockRowCount) * used);
  } catch (const std::bad_alloc&) {
    return false;
  }
  blockSums(maps1, channels, usedChannels, grid.firstColumn, grid.columns, b, width, sums1.data(), threads);
  const int firstFrameRow = firstBlockRow * b;
  blockSums(maps2, channels, usedChannels, grid.firstRow + firstFrameRow, grid.rows - firstFrameRow, b,
            blockRowCount, sums2.data(), threads);
  matrixParallelFor(blockRowCount, threads, 4, [&](int k) {
    const double* s2 = sums2.data() + std::size_t(k) * used;
    const int down = std::min(b, grid.rows - (firstBlockRow + k) * b);
    float* out = means + std::size_t(k) * std::size_t(width);
    // Four blocks' products side by side, each still summed in channel
    // order: one chain of additions at a time leaves the processor waiting.
    constexpr int side = 4;
    double dots[side];
    for (int i = 0; i < width; i += side) {
      const int count = std::min(side, width - i);
      for (int j = 0; j < side; ++j) dots[j] = 0.0;
      if (count == side) {
        const double* s1 = sums1.data() + std::size_t(i) * used;
        for (std::size_t u = 0; u < used; ++u)
          for (int j = 0; j < side; ++j) dots[j] += s1[std::size_t(j) * used + u] * s2[u];
      } else {
        for (int j = 0; j < count; ++j) {
          const double* s1 = sums1.data() + std::size_t(i + j) * used;
          for (std::size_t u = 0; u < used; ++u) dots[j] += s1[u] * s2[u];
        }
      }
      for (int j = 0; j < count; ++j) {
        const int across = std::min(b, grid.columns - (i + j) * b);
        out[i + j] = float(dots[j] / (double(used) * (double(across) * double(down))));
      }
    }
  });
  return true;
}
