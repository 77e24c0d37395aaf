#pragma once
// The overview's block means the linear way: the mean correlation of a block
// of frame pairs is the product of the sums of its maps, as the correlation
// is a mean product of two maps.  One pass over each series and one small
// product in place of every pair's correlation; the means can differ from
// the exact ones (matrix/block_means.h) in their last bits, as those sum
// float correlations each rounded, and this rounds once.
#include <cstdint>
#include <span>

#include "matrix/block_means.h"
#include "matrix/matrix_threads.h"

// Which means the overview's views take (the one-pixel-a-pair views are the
// kernel's correlations either way).
enum class OverviewMeans : std::int8_t { exact, linear };

// means[k x width + i] := the linear mean of block column i and block row
// firstBlockRow + k of the grid, for polarity on: S1 . S2 / (used x n1 x n2),
// where S1 is the sum in double, frame by frame in frame order, of the used
// channels of the block's n1 frames of maps1 (series 1, the columns), S2 that
// of its n2 frames of maps2 (the rows), the product summed in channel order
// in double (each product rounded), divided by the used count times the
// product n1 x n2 in double, and rounded to float; 0 without a used channel.
// The maps are whole series, frame-major, as matrixNormaliseSeries leaves
// them.  False when the arguments do not fit together or memory is short.
[[nodiscard]] bool matrixLinearBlockMeans(const float* maps1, const float* maps2, int channels,
                                          std::span<const int> usedChannels, const MatrixBlockGrid& grid,
                                          int firstBlockRow, int blockRowCount, float* means, MatrixThreads threads);
