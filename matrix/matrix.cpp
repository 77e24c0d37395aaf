#include "matrix/matrix.h"

#include <oneapi/tbb/info.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "matrix/average_reference.h"
#include "matrix/parallel.h"

namespace {

// Each lane holds the running sum of one pair and adds that pair's products
// in channel order, exactly as the pair-by-pair loop does: only different
// pairs run side by side, and the build forbids contracting a multiply and an
// add into one fused step.
using Lanes = float __attribute__((vector_size(32)));
using Mask = std::int32_t __attribute__((vector_size(32)));
using Shorts = std::int16_t __attribute__((vector_size(16)));

constexpr int lanes = 8;
static_assert(matrixBlockFrames == 2 * lanes);
// Six rows of series 2 against two vectors of series 1 frames: twelve sums,
// two loaded vectors, one broadcast value and one product fill the sixteen
// vector registers of a host with 256-bit vectors.
constexpr int tileRows = 6;
// The part of the panel one task walks through, kept within a core's own cache.
constexpr std::size_t chunkBytes = 192 * 1024;

std::size_t roundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

float* alignedFloats(std::size_t count) {
  const std::size_t bytes = roundUp(std::max<std::size_t>(count, 1) * sizeof(float), 64);
  return static_cast<float*>(std::aligned_alloc(64, bytes));
}

// The count must be a float exactly for the quotients by it to be exact.
bool usedValid(int channels, std::span<const int> used) {
  if (channels <= 0 || used.size() > (std::size_t(1) << 24)) return false;
  for (std::size_t u = 0; u < used.size(); ++u)
    if (used[u] < 0 || used[u] >= channels || (u > 0 && used[u] <= used[u - 1])) return false;
  return true;
}

// Vectors pass by reference, never by value: a compiler may not hand a
// 256-bit vector to or from a function of the plain (non-AVX) version.
[[gnu::always_inline]] inline void loadLanes(Lanes& v, const float* p) { std::memcpy(&v, p, sizeof v); }

// The correlation from a lane's sum: its magnitude when polarity is off (the
// magnitude of a float is exact in double), divided by the count in double
// and rounded to float.  A quotient of two floats rounded first to double and
// then to float is the quotient rounded to float directly (a double carries
// more than twice a float's digits), so one float division gives the same
// bits; by a power of two, a multiplication by its exact reciprocal does.
struct Divisor {
  float count;
  float reciprocal;
  bool powerOfTwo;
};

Divisor divisorOf(int count) {
  const bool powerOfTwo = count > 0 && (count & (count - 1)) == 0;
  return {float(count), powerOfTwo ? 1.0f / float(count) : 0.0f, powerOfTwo};
}

[[gnu::always_inline]] inline void finishValues(Lanes& sums, bool polarityOn, const Divisor& divisor) {
  if (!polarityOn) sums = Lanes(Mask(sums) & 0x7fffffff);
  sums = divisor.powerOfTwo ? sums * divisor.reciprocal : sums / divisor.count;
}

[[gnu::always_inline]] inline Shorts coloursByEdges(const Lanes& values, const MatrixColourEdges& edges) {
  Mask reached = {};
  for (float edge : edges.edges) reached += values >= edge;  // -1 where reached
  return __builtin_convertvector(reached + 14, Shorts);
}

struct RowsJob {
  const float* panel;  // blocks of series 1
  const float* packed;  // tiles of tileRows rows of series 2, used value u of row r at u x tileRows + r
  int frames;
  int usedCount;
  int rowCount;
  int tiles;
  int chunkBlocks;
  bool polarityOn;
  const MatrixColourEdges* edges;  // null: no colours
  float* values;
  std::int16_t* colours;
};

[[gnu::always_inline]] inline void storeTile(const RowsJob& job, int tile, int block, const Lanes (&sums)[tileRows][2]) {
  const int rows = std::min(tileRows, job.rowCount - tile * tileRows);
  const int first = block * matrixBlockFrames;
  const int columns = std::min(matrixBlockFrames, job.frames - first);
  const Divisor divisor = divisorOf(job.usedCount);
  for (int r = 0; r < rows; ++r) {
    const std::size_t at = std::size_t(tile * tileRows + r) * std::size_t(job.frames) + std::size_t(first);
    Lanes values[2];
    for (int v = 0; v < 2; ++v) {
      values[v] = job.usedCount == 0 ? Lanes{} : sums[r][v];
      if (job.usedCount != 0) finishValues(values[v], job.polarityOn, divisor);
    }
    if (job.values) std::memcpy(job.values + at, values, sizeof(float) * std::size_t(columns));
    if (job.edges) {
      std::int16_t colours[matrixBlockFrames];
      for (int v = 0; v < 2; ++v) {
        if (job.edges->exact) {
          const Shorts c = coloursByEdges(values[v], *job.edges);
          std::memcpy(colours + v * lanes, &c, sizeof c);
        } else {
          for (int k = 0; k < lanes; ++k)
            colours[v * lanes + k] =
                matrixPlainColour(matrixPlainEnhance(values[v][k], job.edges->exponent), job.edges->polarityOn);
        }
      }
      std::memcpy(job.colours + at, colours, sizeof(std::int16_t) * std::size_t(columns));
    }
  }
}

// One task: one tile of rows against one chunk of blocks of series 1.  The
// multiversioning lets a host with 256-bit vectors use them.
__attribute__((target_clones("avx2", "default"))) void runTask(const RowsJob& job, int task) {
  const int tile = task % job.tiles;
  const int chunk = task / job.tiles;
  const int blocks = int(roundUp(std::size_t(job.frames), matrixBlockFrames) / matrixBlockFrames);
  const int firstBlock = chunk * job.chunkBlocks;
  const int endBlock = std::min(blocks, firstBlock + job.chunkBlocks);
  const std::size_t used = std::size_t(job.usedCount);
  const float* b = job.packed + std::size_t(tile) * used * tileRows;
  for (int block = firstBlock; block < endBlock; ++block) {
    const float* a = job.panel + std::size_t(block) * used * matrixBlockFrames;
    Lanes sums[tileRows][2] = {};
    for (std::size_t u = 0; u < used; ++u) {
      Lanes a0, a1;
      loadLanes(a0, a + u * matrixBlockFrames);
      loadLanes(a1, a + u * matrixBlockFrames + lanes);
      for (int r = 0; r < tileRows; ++r) {
        const float value = b[u * tileRows + std::size_t(r)];
        sums[r][0] = sums[r][0] + a0 * value;
        sums[r][1] = sums[r][1] + a1 * value;
      }
    }
    storeTile(job, tile, block, sums);
  }
}

bool runRows(const MatrixPanel& panel1, const float* maps2, int channels, std::span<const int> usedChannels,
             int firstRow, int rowCount, bool polarityOn, const MatrixColourEdges* edges, float* values,
             std::int16_t* colours, int threads) {
  if (!panel1.values || !maps2 || firstRow < 0 || rowCount < 0 || !usedValid(channels, usedChannels) ||
      int(usedChannels.size()) != panel1.usedCount || (!values && !colours))
    return false;
  if (rowCount == 0) return true;
  const int used = panel1.usedCount;
  const int tiles = (rowCount + tileRows - 1) / tileRows;
  std::unique_ptr<float[], MatrixFree> packed(alignedFloats(std::size_t(tiles) * std::size_t(used) * tileRows));
  if (!packed) return false;
  const int team = threads > 0 ? threads : oneapi::tbb::info::default_concurrency();

  const int blocks = int(roundUp(std::size_t(panel1.frames), matrixBlockFrames) / matrixBlockFrames);
  const std::size_t blockBytes = std::max<std::size_t>(std::size_t(used), 1) * matrixBlockFrames * sizeof(float);
  int chunkBlocks = std::max(1, int(chunkBytes / blockBytes));
  // Enough tasks that the last ones to finish leave few cores idle.
  const int wantedChunks = (16 * team + tiles - 1) / tiles;
  chunkBlocks = std::max(1, std::min(chunkBlocks, (blocks + wantedChunks - 1) / wantedChunks));
  const int chunks = (blocks + chunkBlocks - 1) / chunkBlocks;
  if (static_cast<long long>(tiles) * chunks > std::numeric_limits<int>::max()) return false;

  RowsJob job{panel1.values.get(), packed.get(), panel1.frames, used, rowCount, tiles, chunkBlocks,
              polarityOn, edges, values, colours};
  matrixParallelFor(tiles, threads, 1, [&](int tile) {
    float* out = packed.get() + std::size_t(tile) * std::size_t(used) * tileRows;
    for (int r = 0; r < tileRows; ++r) {
      const int row = tile * tileRows + r;
      const float* map = row < rowCount ? maps2 + std::size_t(firstRow + row) * std::size_t(channels) : nullptr;
      for (int u = 0; u < used; ++u) out[std::size_t(u) * tileRows + std::size_t(r)] = map ? map[usedChannels[u]] : 0.0f;
    }
  });
  matrixParallelFor(tiles * chunks, threads, 1, [&](int task) { runTask(job, task); });
  return true;
}

// A map whose float sum of squares says nothing, because it overflowed or
// because the squares of values that are not all zero underflowed, is scaled
// from a sum in double, which holds every float's square.
void normaliseWide(float* map, const int* channel, int used) {
  double wideSum = 0.0;
  for (int u = 0; u < used; ++u) wideSum += double(map[channel[u]]) * double(map[channel[u]]);
  if (wideSum == 0.0) return;
  const double wideRms = std::sqrt(wideSum / double(used));
  for (int u = 0; u < used; ++u) map[channel[u]] = float(double(map[channel[u]]) / wideRms);
}

// Up to one vector of maps side by side, a lane each, so that their sums of
// squares (each in channel order) and their divisions run together.  The
// quotient rounded to double and then to float is the float quotient (a
// double carries more than twice a float's digits, and no float quotient lies
// nearer a midpoint between floats than that precision resolves), so one
// float division gives the bits the double division does.
__attribute__((target_clones("avx2", "default"))) void normaliseGroup(float* maps, int count, int channels,
                                                                       const int* channel, int used) {
  const std::size_t stride = std::size_t(channels);
  float sums[lanes] = {};
  for (int u = 0; u < used; ++u) {
    const std::size_t c = std::size_t(channel[u]);
    for (int k = 0; k < lanes; ++k) {
      const float v = k < count ? maps[std::size_t(k) * stride + c] : 0.0f;
      sums[k] = sums[k] + v * v;
    }
  }
  bool allPlain = count == lanes;
  Lanes rms;
  for (int k = 0; k < lanes; ++k) {
    allPlain = allPlain && sums[k] != 0.0f && std::isfinite(sums[k]);
    rms[k] = float(std::sqrt(double(sums[k]) / double(used)));
  }
  if (allPlain) {
    for (int u = 0; u < used; ++u) {
      const std::size_t c = std::size_t(channel[u]);
      Lanes v;
      for (int k = 0; k < lanes; ++k) v[k] = maps[std::size_t(k) * stride + c];
      v = v / rms;
      for (int k = 0; k < lanes; ++k) maps[std::size_t(k) * stride + c] = v[k];
    }
    return;
  }
  for (int k = 0; k < count; ++k) {
    float* map = maps + std::size_t(k) * stride;
    if (sums[k] == 0.0f || !std::isfinite(sums[k])) {
      normaliseWide(map, channel, used);
      continue;
    }
    for (int u = 0; u < used; ++u) map[channel[u]] = map[channel[u]] / rms[k];
  }
}

std::uint32_t floatKey(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

float keyFloat(std::uint32_t key) {
  const std::uint32_t u = (key & 0x80000000u) ? (key & 0x7fffffffu) : ~key;
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

std::int16_t colourByEdges(const MatrixColourEdges& edges, float c) {
  int colour = 14;
  for (float edge : edges.edges) colour -= c >= edge;
  return std::int16_t(colour);
}

}  // namespace

void MatrixFree::operator()(float* p) const noexcept { std::free(p); }

bool matrixPanelMake(MatrixPanel& panel, const float* maps, int frames, int channels,
                     std::span<const int> usedChannels, int threads) {
  panel = MatrixPanel{};
  if (!maps || frames <= 0 || !usedValid(channels, usedChannels)) return false;
  const std::size_t used = usedChannels.size();
  const std::size_t blocks = roundUp(std::size_t(frames), matrixBlockFrames) / matrixBlockFrames;
  float* values = alignedFloats(blocks * used * matrixBlockFrames);
  if (!values) return false;
  panel.values.reset(values);
  panel.frames = frames;
  panel.usedCount = int(used);
  matrixParallelFor(int(blocks), threads, std::max<std::size_t>(1, 256 / std::max<std::size_t>(used, 1)), [&](int b) {
    const std::size_t block = std::size_t(b);
    for (std::size_t u = 0; u < used; ++u)
      for (std::size_t k = 0; k < matrixBlockFrames; ++k) {
        const std::size_t frame = block * matrixBlockFrames + k;
        values[(block * used + u) * matrixBlockFrames + k] =
            frame < std::size_t(frames) ? maps[frame * std::size_t(channels) + std::size_t(usedChannels[u])] : 0.0f;
      }
  });
  return true;
}

bool matrixNormaliseSeries(float* maps, int frames, int channels, std::span<const int> usedChannels, int threads,
                           bool averageReference) {
  if (!maps || frames < 0 || !usedValid(channels, usedChannels)) return false;
  const int groups = (frames + lanes - 1) / lanes;
  matrixParallelFor(groups, threads, std::max<std::size_t>(1, 512 / std::max<std::size_t>(usedChannels.size(), 1)),
              [&](int group) {
                const int first = group * lanes;
                if (averageReference)
                  for (int f = first; f < std::min(first + lanes, frames); ++f)
                    averageReferenceMap(maps + std::size_t(f) * std::size_t(channels), usedChannels.data(),
                                        usedChannels.size());
                normaliseGroup(maps + std::size_t(first) * std::size_t(channels), std::min(lanes, frames - first),
                               channels, usedChannels.data(), int(usedChannels.size()));
              });
  return true;
}

bool matrixRows(const MatrixPanel& panel1, const float* maps2, int channels, std::span<const int> usedChannels,
                int firstRow, int rowCount, bool polarityOn, float* values, int threads) {
  return values && runRows(panel1, maps2, channels, usedChannels, firstRow, rowCount, polarityOn, nullptr, values,
                           nullptr, threads);
}

bool matrixRowsColours(const MatrixPanel& panel1, const float* maps2, int channels,
                       std::span<const int> usedChannels, int firstRow, int rowCount,
                       const MatrixColourEdges& edges, float* values, std::int16_t* colours, int threads) {
  return colours && runRows(panel1, maps2, channels, usedChannels, firstRow, rowCount, edges.polarityOn, &edges,
                            values, colours, threads);
}

float matrixPlainEnhance(float correlation, float exponent) {
  if (correlation > 0.0f) return float(std::pow(double(correlation), double(exponent)));
  if (correlation < 0.0f) return float(-std::pow(-double(correlation), double(exponent)));
  return correlation;
}

std::int16_t matrixPlainColour(float enhanced, bool polarityOn) {
  // Where the value lies in its range, 0 at the low end and 1 at the high.
  const double position = polarityOn ? (double(enhanced) + 1.0) / 2.0 : double(enhanced);
  const double level = 14.0 * position + 1.0;
  // Colours 0 and 15 belong to the background and the text, so a value that
  // rounding pushed past either end of the range, or a NaN, still gets a
  // matrix colour; the comparisons also keep the conversion below defined.
  if (!(level >= 1.0)) return 14;
  if (level >= 15.0) return 1;
  return std::int16_t(15 - int(level));
}

MatrixColourEdges matrixColourEdgesMake(float exponent, bool polarityOn) {
  MatrixColourEdges made;
  made.exponent = exponent;
  made.polarityOn = polarityOn;
  // Only a positive finite exponent makes the enhancement rise with the
  // correlation, which the edges rely on; any other is left to the pair by
  // pair way.
  if (!(exponent > 0.0f) || !std::isfinite(exponent)) return made;
  const auto colourOf = [&](std::uint32_t key) {
    return matrixPlainColour(matrixPlainEnhance(keyFloat(key), exponent), polarityOn);
  };
  const std::uint32_t lowest = floatKey(-INFINITY), highest = floatKey(INFINITY);
  std::uint32_t edgeKeys[13];
  for (int level = 1; level <= 13; ++level) {
    // colourOf(low) > level, colourOf(high) <= level.
    std::uint32_t low = lowest, high = highest;
    while (high - low > 1) {
      const std::uint32_t middle = low + (high - low) / 2;
      (colourOf(middle) <= level ? high : low) = middle;
    }
    edgeKeys[level - 1] = high;
    made.edges[level - 1] = keyFloat(high);
  }
  // The rounding of the power could in principle break the rise just beside
  // an edge, and only there: the neighbours of each edge are checked.
  constexpr std::uint32_t reach = 16;
  made.exact = true;
  for (std::uint32_t edgeKey : edgeKeys) {
    const std::uint32_t from = edgeKey - std::min(reach, edgeKey - lowest);
    const std::uint32_t to = edgeKey + std::min(reach, highest - edgeKey);
    for (std::uint32_t key = from; key <= to; ++key)
      if (colourByEdges(made, keyFloat(key)) != colourOf(key)) made.exact = false;
  }
  return made;
}

std::int16_t matrixColourOf(const MatrixColourEdges& edges, float c) {
  if (!edges.exact) return matrixPlainColour(matrixPlainEnhance(c, edges.exponent), edges.polarityOn);
  return colourByEdges(edges, c);
}
