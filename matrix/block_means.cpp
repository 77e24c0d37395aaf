#include "matrix/block_means.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "matrix/parallel.h"

namespace {
// The kernel's correlations of one band of rows are held at a time: about
// 16 MB, or one block row where that is more.
constexpr std::size_t bandValues = std::size_t(1) << 22;
// Block columns one task sums, so that even a single band row gives every
// core work.
constexpr int groupBlocks = 32;

bool gridValid(const MatrixBlockGrid& g) {
  return g.block >= 1 && g.columns >= 1 && g.rows >= 1 && g.firstColumn >= 0 && g.firstRow >= 0;
}
int blocksOver(int frames, int block) { return frames / block + (frames % block != 0); }
}  // namespace

int matrixGridWidth(const MatrixBlockGrid& grid) { return gridValid(grid) ? blocksOver(grid.columns, grid.block) : 0; }
int matrixGridHeight(const MatrixBlockGrid& grid) { return gridValid(grid) ? blocksOver(grid.rows, grid.block) : 0; }

bool matrixBlockMeans(const MatrixPanel& panel1, const float* maps2, int channels, std::span<const int> usedChannels,
                      const MatrixBlockGrid& grid, int firstBlockRow, int blockRowCount, bool polarityOn,
                      float* means, int threads) {
  const int width = matrixGridWidth(grid), height = matrixGridHeight(grid);
  if (width == 0 || !means || panel1.frames != grid.columns || firstBlockRow < 0 || blockRowCount < 0 ||
      blockRowCount > height - firstBlockRow)
    return false;
  if (blockRowCount == 0) return true;
  const int b = grid.block;
  const std::size_t columns = std::size_t(grid.columns);
  const int bandBlockRows =
      int(std::clamp<std::size_t>(bandValues / (columns * std::size_t(b)), 1, std::size_t(blockRowCount)));
  std::vector<float> band;
  try {
    band.resize(std::size_t(bandBlockRows) * std::size_t(b) * columns);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const int groups = blocksOver(width, groupBlocks);
  for (int done = 0; done < blockRowCount; done += bandBlockRows) {
    const int bandRows = std::min(bandBlockRows, blockRowCount - done);
    const int firstFrameRow = (firstBlockRow + done) * b;  // within the grid
    const int frameRows = std::min(bandRows * b, grid.rows - firstFrameRow);
    if (!matrixRows(panel1, maps2, channels, usedChannels, grid.firstRow + firstFrameRow, frameRows, polarityOn,
                    band.data(), threads))
      return false;
    matrixParallelFor(bandRows * groups, threads, 1, [&](int task) {
      const int k = task / groups, group = task % groups;
      const int firstBlock = group * groupBlocks, endBlock = std::min(width, firstBlock + groupBlocks);
      double sums[groupBlocks] = {};
      const int rowBegin = k * b, rowEnd = std::min(rowBegin + b, frameRows);
      for (int r = rowBegin; r < rowEnd; ++r) {
        const float* row = band.data() + std::size_t(r) * columns;
        for (int i = firstBlock; i < endBlock; ++i) {
          const int c0 = i * b, c1 = std::min(c0 + b, grid.columns);
          double sum = sums[i - firstBlock];
          for (int c = c0; c < c1; ++c) sum += double(row[c]);
          sums[i - firstBlock] = sum;
        }
      }
      float* out = means + std::size_t(done + k) * std::size_t(width);
      for (int i = firstBlock; i < endBlock; ++i) {
        const int across = std::min(b, grid.columns - i * b);
        const double pairs = double(across) * double(rowEnd - rowBegin);
        out[i] = float(sums[i - firstBlock] / pairs);
      }
    });
  }
  return true;
}
