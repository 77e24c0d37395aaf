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

// Blocks whose sums run side by side: each sum is one long chain of
// additions that must run in its order, so one at a time the processor
// waits out every addition's latency, and several independent ones fill it.
constexpr int chains = 8;

// sums[i - firstBlock] += the columns of block i of one row, for the blocks
// firstBlock .. endBlock - 1 of width b across `columns`, each in column
// order from the block's first column: the same additions in the same order
// as one block after the other.
void addBlockRow(const float* row, int b, int columns, int firstBlock, int endBlock, double* sums) {
  int i = firstBlock;
  for (; i + chains <= endBlock && (i + chains) * b <= columns; i += chains) {
    double s[chains];
    for (int j = 0; j < chains; ++j) s[j] = sums[i - firstBlock + j];
    const float* at = row + std::size_t(i) * std::size_t(b);
    for (int k = 0; k < b; ++k)
      for (int j = 0; j < chains; ++j) s[j] += double(at[std::size_t(j) * std::size_t(b) + std::size_t(k)]);
    for (int j = 0; j < chains; ++j) sums[i - firstBlock + j] = s[j];
  }
  for (; i < endBlock; ++i) {
    const int c0 = i * b, c1 = std::min(c0 + b, columns);
    double sum = sums[i - firstBlock];
    for (int c = c0; c < c1; ++c) sum += double(row[c]);
    sums[i - firstBlock] = sum;
  }
}

bool gridValid(const MatrixBlockGrid& g) {
  return g.block >= 1 && g.columns >= 1 && g.rows >= 1 && g.firstColumn >= 0 && g.firstRow >= 0;
}
// Rounds up without adding to frames first, which could overflow: 70 frames in blocks of 32 give 2
// + 1 = 3. The block must not be 0, which gridValid ensures for grids.
int blocksOver(int frames, int block) { return frames / block + (frames % block != 0); }
}  // namespace

int matrixGridWidth(const MatrixBlockGrid& grid) { return gridValid(grid) ? blocksOver(grid.columns, grid.block) : 0; }
int matrixGridHeight(const MatrixBlockGrid& grid) { return gridValid(grid) ? blocksOver(grid.rows, grid.block) : 0; }

bool matrixBlockMeans(const MatrixPanel& panel1, const float* maps2, int channels, std::span<const int> usedChannels,
                      const MatrixBlockGrid& grid, int firstBlockRow, int blockRowCount, bool polarityOn,
                      float* means, MatrixThreads threads) {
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
        addBlockRow(band.data() + std::size_t(r) * columns, b, grid.columns, firstBlock, endBlock, sums);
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

bool matrixBlockLevelsMake(MatrixBlockLevels& levels, int frames, std::span<const int> blocks) {
  levels = MatrixBlockLevels{};
  if (frames < 1) return false;
  levels.frames = frames;
  try {
    for (const int b : blocks) {
      if (b < 1) return false;
      const std::size_t side = std::size_t(blocksOver(frames, b));
      levels.blocks.push_back(b);
      // The sums must start at zero, because matrixBlockLevelsAdd adds to them without clearing
      // them first.
      levels.open.emplace_back(side, 0.0);
      levels.means.emplace_back(side * side, 0.0f);
    }
  } catch (const std::bad_alloc&) {
    // The three vectors share one index per level, and memory may run out between their pushes, so
    // all levels are dropped.
    levels = MatrixBlockLevels{};
    return false;
  }
  return true;
}

int matrixBlockLevelsRowsDone(const MatrixBlockLevels& levels, std::size_t level) {
  if (level >= levels.blocks.size()) return 0;
  const int b = levels.blocks[level];
  // The short last block row counts only once every frame is in: with 70 frames and blocks of 32,
  // 69 rows give 2 and 70 give 3.
  return levels.rowsAdded == levels.frames ? blocksOver(levels.frames, b) : levels.rowsAdded / b;
}

void matrixBlockLevelsAdd(MatrixBlockLevels& levels, const float* rows, int rowCount, MatrixThreads threads) {
  const int frames = levels.frames;
  rowCount = std::min(rowCount, frames - levels.rowsAdded);
  if (rowCount <= 0) return;
  // One task: a run of block columns of one level through every row of the
  // band, so that each block's sum runs row by row, each row from its first
  // column, as the plain definition adds.
  struct Task {
    int level, firstBlock, endBlock;
  };
  std::vector<Task> tasks;
  for (std::size_t l = 0; l < levels.blocks.size(); ++l) {
    const int width = blocksOver(frames, levels.blocks[l]);
    for (int first = 0; first < width; first += groupBlocks)
      tasks.push_back({int(l), first, std::min(width, first + groupBlocks)});
  }
  const int firstRow = levels.rowsAdded;
  matrixParallelFor(int(tasks.size()), threads, 1, [&](int t) {
    const Task& task = tasks[std::size_t(t)];
    const int b = levels.blocks[std::size_t(task.level)];
    const int width = blocksOver(frames, b);
    double* open = levels.open[std::size_t(task.level)].data();
    float* means = levels.means[std::size_t(task.level)].data();
    for (int r = 0; r < rowCount; ++r) {
      addBlockRow(rows + std::size_t(r) * std::size_t(frames), b, frames, task.firstBlock, task.endBlock,
                  open + task.firstBlock);
      const int matrixRow = firstRow + r;
      if ((matrixRow + 1) % b == 0 || matrixRow + 1 == frames) {
        const int blockRow = matrixRow / b;
        const int down = matrixRow + 1 - blockRow * b;
        for (int i = task.firstBlock; i < task.endBlock; ++i) {
          const int across = std::min(b, frames - i * b);
          means[std::size_t(blockRow) * std::size_t(width) + std::size_t(i)] =
              float(open[i] / (double(across) * double(down)));
          open[i] = 0.0;
        }
      }
    }
  });
  levels.rowsAdded += rowCount;
}

bool matrixBlockLevelsCompute(MatrixBlockLevels& levels, const MatrixPanel& panel1, const float* maps2,
                              int channels, std::span<const int> usedChannels, int rowCount, bool polarityOn,
                              std::vector<float>& band, MatrixThreads threads) {
  const std::size_t frames = std::size_t(levels.frames);
  if (panel1.frames != levels.frames || rowCount < 0 || rowCount > levels.frames - levels.rowsAdded) return false;
  // Bands need not line up with any block size here, since the open sums carry over. The inner max
  // keeps the clamp's bounds in order when rowCount is 0.
  const int bandRows = int(std::clamp<std::size_t>(bandValues / frames, 1, std::size_t(std::max(rowCount, 1))));
  try {
    band.resize(std::size_t(bandRows) * frames);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int done = 0; done < rowCount; done += bandRows) {
    const int count = std::min(bandRows, rowCount - done);
    // matrixBlockLevelsAdd moves rowsAdded on, so each turn asks for the rows right after the last
    // band. On failure the bands already added stay counted.
    if (!matrixRows(panel1, maps2, channels, usedChannels, levels.rowsAdded, count, polarityOn, band.data(), threads))
      return false;
    matrixBlockLevelsAdd(levels, band.data(), count, threads);
  }
  return true;
}
