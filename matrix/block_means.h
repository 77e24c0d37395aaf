#pragma once
// The correlation matrix of long series seen through blocks: each value the
// mean of the correlations of a b x b block of frame pairs, computed band by
// band on the kernel of matrix.h, so that the whole matrix is never held.
#include <span>
#include <vector>

#include "matrix/matrix.h"

// Part of the matrix cut into blocks: columns are frames of series 1, rows
// frames of series 2.  Blocks start at the first column and row and have
// `block` frames along each side; the last ones along an edge may have fewer.
struct MatrixBlockGrid {
  int firstColumn = 0, columns = 0;
  int firstRow = 0, rows = 0;
  int block = 1;
};

// How many blocks across and up the grid has (0 for an empty or bad grid).
int matrixGridWidth(const MatrixBlockGrid& grid);
int matrixGridHeight(const MatrixBlockGrid& grid);

// means[k x width + i] := the mean of block column i, block row
// firstBlockRow + k of the grid: the sum in double of the kernel's float
// correlations of its pairs (their magnitudes when polarity is off), row by
// row from the block's first row and each row from its first column,
// divided by the number of pairs in double and rounded to float.  panel1
// holds the grid's columns (frames firstColumn .. of series 1, as
// matrixPanelMake makes them from there); maps2 the whole of series 2.
// False when the arguments do not fit together or memory is short.
bool matrixBlockMeans(const MatrixPanel& panel1, const float* maps2, int channels, std::span<const int> usedChannels,
                      const MatrixBlockGrid& grid, int firstBlockRow, int blockRowCount, bool polarityOn,
                      float* means, MatrixThreads threads);

// The block means of the whole matrix (frames x frames pairs, blocks from
// frame 0) at several block sizes at once, from one pass over the rows: the
// overview and the zoom levels worth keeping.  Rows are added in order, band
// by band; each block's mean is the same as matrixBlockMeans gives it.
struct MatrixBlockLevels {
  int frames = 0;
  int rowsAdded = 0;
  std::vector<int> blocks;
  std::vector<std::vector<double>> open;  // each level: the sums of the block row being filled
  std::vector<std::vector<float>> means;  // each level: width x height, the bottom row first
};

// False when memory is short or a block size is below 1.
bool matrixBlockLevelsMake(MatrixBlockLevels& levels, int frames, std::span<const int> blocks);
// Adds rows rowsAdded .. rowsAdded + rowCount - 1 of the matrix, given as
// their correlations (rowCount x frames floats); block rows that are complete
// afterwards have their means.
void matrixBlockLevelsAdd(MatrixBlockLevels& levels, const float* rows, int rowCount, MatrixThreads threads);
// Whole block rows of a level with their means so far.
int matrixBlockLevelsRowsDone(const MatrixBlockLevels& levels, std::size_t level);

// The rows of the matrix computed band by band into `band` (resized to at
// most about 16 MB, or one row) and added to the levels: rows firstRow ..
// firstRow + rowCount - 1, which must be the next ones.
bool matrixBlockLevelsCompute(MatrixBlockLevels& levels, const MatrixPanel& panel1, const float* maps2,
                              int channels, std::span<const int> usedChannels, int rowCount, bool polarityOn,
                              std::vector<float>& band, MatrixThreads threads);
