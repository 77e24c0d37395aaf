#pragma once
// The correlation matrix of two map series at speed, on every core: the
// normalisation of whole series, the correlation values of any band of rows
// and their colours, each bit for bit what the pair-by-pair definitions give
// (32-bit sums in channel order, each product rounded before it is added).
//
// Maps are frame-major: channel c of frame f at f x channels + c.  The used
// channels are given as their indices in strictly ascending order; the
// functions that take them return false for a list that is not.
// threads: how many (a count of 0 or less: one for each core the process may
// use) and whether each is held to a core of its own (matrix/matrix_threads.h).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "matrix/matrix_threads.h"

// The build of the kernel that runs: the baseline processor's, 256-bit
// vectors or 512-bit vectors, each giving the same bits.  automatic: the
// widest the processor and the system both support, unless the environment
// variable VESKAN_KERNEL names one (plain, avx2, avx512) that the host can run.
// avx512Shape is the 512-bit build's source compiled for 256-bit vectors: on
// a host without 512-bit vectors it still checks that build's tiling and
// stores to the bit; automatic never picks it.
enum class MatrixKernel { automatic, plain, avx2, avx512, avx512Shape };

// True when the host can run it (automatic and plain always).
[[nodiscard]] bool matrixKernelAvailable(MatrixKernel kernel);
// The build that a request runs on; automatic for an explicit one that the
// host cannot run.
[[nodiscard]] MatrixKernel matrixKernelResolve(MatrixKernel kernel);
// The kernel automatic stands for when VESKAN_KERNEL holds `asked` (null:
// not set): the one it names if the host can run it, else the widest.
[[nodiscard]] MatrixKernel matrixKernelChoose(const char* asked);
// "plain", "avx2", "avx512", "avx512-shape" or "automatic", as VESKAN_KERNEL
// spells them.
[[nodiscard]] const char* matrixKernelName(MatrixKernel kernel);

// How many threads a call given `threads` runs on.
[[nodiscard]] int matrixTeamSize(MatrixThreads threads);

struct MatrixFree {
  void operator()(float* p) const noexcept;
};

// The used channels of series 1, copied into blocks of matrixBlockFrames
// frames: within a block, the values of one used channel for all its frames
// lie side by side, so the kernel loads them as whole vectors.  Frames past
// the last one are zero.
struct MatrixPanel {
  std::unique_ptr<float[], MatrixFree> values;
  int frames = 0;
  int usedCount = 0;
};

inline constexpr int matrixBlockFrames = 16;

// False when the arguments do not fit together or the memory cannot be had;
// the panel is empty then.
bool matrixPanelMake(MatrixPanel& panel, const float* maps, int frames, int channels, std::span<const int> usedChannels,
                     MatrixThreads threads);

// Scales every map to a root mean square of 1 over the used channels, as the
// viewer does map by map: a 32-bit sum of squares, the root in double, float
// quotients; a map whose float sum is zero or not finite is scaled from a sum
// in double, and one whose used values are all zero stays as it is.
// averageReference: each map first less the mean of its used values
// (averageReferenceMap, matrix/average_reference.h).
bool matrixNormaliseSeries(float* maps, int frames, int channels, std::span<const int> usedChannels,
                           MatrixThreads threads, bool averageReference = false);

// matrixNormaliseSeries and then matrixPanelMake of the result, in one pass
// over the maps: each block of frames is normalised where the panel keeps it
// and copied back into maps.
bool matrixPanelMakeNormalised(MatrixPanel& panel, float* maps, int frames, int channels,
                               std::span<const int> usedChannels, MatrixThreads threads, bool averageReference = false);

// As matrixPanelMakeNormalised without average reference, the maps left as
// they are: the panel alone holds them normalised.
bool matrixPanelMakeNormalisedFrom(MatrixPanel& panel, const float* rawMaps, int frames, int channels,
                                   std::span<const int> usedChannels, MatrixThreads threads);

// How the values of whole tiles reach memory: through the caches (what is
// read back soon, as a screen's matrix or a piece about to be written), or
// streamed past them, for a result far larger than the caches that nothing
// reads back at once: the caches then hold no line of it, and no line is read
// from memory before it is written.  The same values either way.
enum class MatrixStores : std::int8_t { cached, streamed };

// values[r x panel.frames + j] := the correlation of frame firstRow + r of
// maps2 with frame j of series 1, as a float: the sum over the used channels,
// its magnitude when polarity is off, divided by the used count in double;
// 0 without a used channel.  maps2 holds at least firstRow + rowCount frames.
// False also for a kernel that the host cannot run.
bool matrixRows(const MatrixPanel& panel1, const float* maps2, int channels, std::span<const int> usedChannels,
                int firstRow, int rowCount, bool polarityOn, float* values, MatrixThreads threads,
                MatrixKernel kernel = MatrixKernel::automatic, MatrixStores stores = MatrixStores::cached);

// For one exponent and polarity, the least float from which on each colour
// (or a lower one) is reached: the colour of a value c is 14 less the number
// of edges c is at or above.  exact is false for an exponent that is not
// positive and finite, and when the enhancement proved not monotone near an
// edge; the colours are then computed pair by pair.
struct MatrixColourEdges {
  float edges[13] = {};
  float exponent = 1.0f;
  bool polarityOn = true;
  bool exact = false;
};

MatrixColourEdges matrixColourEdgesMake(float exponent, bool polarityOn);
// The colour of the enhanced correlation of c through the edges (or pair by
// pair when they are not exact).
std::int16_t matrixColourOf(const MatrixColourEdges& edges, float c);

// As matrixRows with the polarity of the edges, then colours[i] := the colour
// of the enhanced values[i].  values may be null when only the colours are
// wanted.
bool matrixRowsColours(const MatrixPanel& panel1, const float* maps2, int channels, std::span<const int> usedChannels,
                       int firstRow, int rowCount, const MatrixColourEdges& edges, float* values, std::int16_t* colours,
                       MatrixThreads threads, MatrixKernel kernel = MatrixKernel::automatic);

// As matrixRowsColours of the maps matrixNormaliseSeries would make of
// rawMaps2 (without average reference), which stay as they are: each row is
// normalised where the kernel copies it.
bool matrixRowsColoursNormalising(const MatrixPanel& panel1, const float* rawMaps2, int channels,
                                  std::span<const int> usedChannels, int firstRow, int rowCount,
                                  const MatrixColourEdges& edges, float* values, std::int16_t* colours,
                                  MatrixThreads threads, MatrixKernel kernel = MatrixKernel::automatic);

// matrixPanelMakeNormalisedFrom of rawMaps1 and matrixRowsColoursNormalising
// of rawMaps2 against it, in one job of the thread team: each block of the
// panel is normalised by the first of the kernel's tasks that reads it, so
// the threads are handed work once.  Both series stay as they are; the panel
// is kept for later rows (empty after a failure).
bool matrixPanelAndRowsColoursNormalising(MatrixPanel& panel1, const float* rawMaps1, int frames1,
                                          const float* rawMaps2, int channels, std::span<const int> usedChannels,
                                          int firstRow, int rowCount, const MatrixColourEdges& edges, float* values,
                                          std::int16_t* colours, MatrixThreads threads,
                                          MatrixKernel kernel = MatrixKernel::automatic);

// The definitions the fast paths reproduce, pair by pair.
float matrixPlainEnhance(float correlation, float exponent);
std::int16_t matrixPlainColour(float enhanced, bool polarityOn);

// The rows of the matrix of two series whatever memory there is: through the
// kernel where its copies can be had, else pair by pair as mapCorrelation
// defines them (slower, the same values and colours).
struct MatrixPairs {
  MatrixPanel panel;  // empty when its memory could not be had
  const float* maps1 = nullptr;
  int frames1 = 0;
  int channels = 0;
  std::span<const int> usedChannels;  // must outlive the pairs
};

enum class MatrixPairsResult : std::int16_t { ok, mismatched };

// mismatched (with what does not fit in cause) when the arguments do not fit
// together: no maps, no frames, used channels not ascending within channels.
[[nodiscard]] MatrixPairsResult matrixPairsMake(MatrixPairs& pairs, const float* maps1, int frames1, int channels,
                                                std::span<const int> usedChannels, MatrixThreads threads,
                                                std::string& cause);
// As matrixRows; maps2 has the channels of series 1 and at least firstRow +
// rowCount frames.
[[nodiscard]] MatrixPairsResult matrixPairsRows(const MatrixPairs& pairs, const float* maps2, int firstRow,
                                                int rowCount, bool polarityOn, float* values, MatrixThreads threads,
                                                std::string& cause, MatrixStores stores = MatrixStores::cached);
// As matrixRowsColours; values may be null.
[[nodiscard]] MatrixPairsResult matrixPairsColours(const MatrixPairs& pairs, const float* maps2, int firstRow,
                                                   int rowCount, const MatrixColourEdges& edges, float* values,
                                                   std::int16_t* colours, MatrixThreads threads, std::string& cause);
