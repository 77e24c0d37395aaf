#include "matrix/matrix.h"

#include <oneapi/tbb/info.h>

#include <cpuid.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "matrix/average_reference.h"
#include "matrix/parallel.h"

namespace {

// Each lane holds the running sum of one pair and adds that pair's products
// in channel order, exactly as the pair-by-pair loop does: only different
// pairs run side by side, and the build forbids contracting a multiply and an
// add into one fused step.
template <int L>
struct VectorsOf;
template <>
struct VectorsOf<4> {
  using Floats = float __attribute__((vector_size(16)));
  using Ints = std::int32_t __attribute__((vector_size(16)));
  using Shorts = std::int16_t __attribute__((vector_size(8)));
};
template <>
struct VectorsOf<8> {
  using Floats = float __attribute__((vector_size(32)));
  using Ints = std::int32_t __attribute__((vector_size(32)));
  using Shorts = std::int16_t __attribute__((vector_size(16)));
};
template <>
struct VectorsOf<16> {
  using Floats = float __attribute__((vector_size(64)));
  using Ints = std::int32_t __attribute__((vector_size(64)));
  using Shorts = std::int16_t __attribute__((vector_size(32)));
};

using Lanes = VectorsOf<8>::Floats;
constexpr int lanes = 8;
static_assert(matrixBlockFrames == 2 * lanes);

// A kernel's shape: Rows rows of series 2 against Blocks blocks of series 1,
// in vectors of L lanes.
//  - 256-bit vectors: six rows against one block (two vectors): twelve sums,
//    two loaded vectors, one broadcast value and one product fill the sixteen
//    vector registers.
//  - 512-bit vectors: twelve rows against two blocks (one vector each):
//    twenty-four sums and the same four others in thirty-two registers.
//  - the baseline's 128-bit vectors: three rows against one block (four
//    vectors): twelve sums and four loaded vectors in sixteen registers.
struct KernelShape {
  int rows;
  int blocks;
};
constexpr KernelShape plainShape{3, 1}, narrowShape{6, 1}, wideShape{12, 2};

// The part of the panel one task walks through, kept within a core's own cache.
constexpr std::size_t chunkBytes = 192 * 1024;
// The largest panel that every thread of a job reads whole (runRows).
constexpr std::size_t rowSplitMostBytes = std::size_t(16) << 20;

std::size_t roundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// A viewer makes its panel and its packed rows anew for every matrix, and
// memory of that size handed back to the system comes back as new pages that
// the system zeroes: a fifth of a 480-frame stage at 256 channels.  So a few
// freed buffers of middle size are kept for the next ones.  Each buffer
// starts with a line that holds its size.
constexpr std::size_t bufferHeader = 64;
constexpr std::size_t keptLeast = std::size_t(64) << 10, keptMost = std::size_t(8) << 20;
constexpr int keptCount = 6;

struct KeptBuffers {
  std::mutex mutex;
  void* buffers[keptCount] = {};
  std::size_t sizes[keptCount] = {};
  int count = 0;
};

KeptBuffers& keptBuffers() {
  // Never freed, so that a static panel may still hand its memory back.
  static auto* const kept = new KeptBuffers;
  return *kept;
}

float* alignedFloats(std::size_t count) {
  if (count > (std::numeric_limits<std::size_t>::max() - 2 * bufferHeader) / sizeof(float)) return nullptr;
  const std::size_t bytes = roundUp(std::max<std::size_t>(count, 1) * sizeof(float), 64) + bufferHeader;
  void* buffer = nullptr;
  if (bytes >= keptLeast && bytes <= keptMost) {
    KeptBuffers& kept = keptBuffers();
    const std::lock_guard<std::mutex> lock(kept.mutex);
    int best = -1;
    for (int k = 0; k < kept.count; ++k)
      if (kept.sizes[k] >= bytes && (best < 0 || kept.sizes[k] < kept.sizes[best])) best = k;
    if (best >= 0) {
      buffer = kept.buffers[best];  // its header holds its own size
      --kept.count;
      kept.buffers[best] = kept.buffers[kept.count];
      kept.sizes[best] = kept.sizes[kept.count];
    }
  }
  if (!buffer) {
    buffer = std::aligned_alloc(64, bytes);
    if (!buffer) return nullptr;
    std::memcpy(buffer, &bytes, sizeof bytes);
  }
  return reinterpret_cast<float*>(static_cast<char*>(buffer) + bufferHeader);
}

void alignedFree(float* values) {
  if (!values) return;
  void* const buffer = reinterpret_cast<char*>(values) - bufferHeader;
  std::size_t size = 0;
  std::memcpy(&size, buffer, sizeof size);
  if (size >= keptLeast && size <= keptMost) {
    KeptBuffers& kept = keptBuffers();
    const std::lock_guard<std::mutex> lock(kept.mutex);
    if (kept.count < keptCount) {
      kept.buffers[kept.count] = buffer;
      kept.sizes[kept.count] = size;
      ++kept.count;
      return;
    }
  }
  std::free(buffer);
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
template <class V>
[[gnu::always_inline]] inline void loadVector(V& v, const float* p) {
  std::memcpy(&v, p, sizeof v);
}

// Eight vectors of eight transposed in registers: rows[i][j] becomes
// rows[j][i].  Used to move eight maps' values of eight neighbouring channels
// between the maps' layout and the kernel's, whole vectors at a time.
[[gnu::always_inline]] inline void transposeEight(Lanes (&rows)[lanes]) {
  Lanes t[lanes], u[lanes];
  for (int i = 0; i < lanes; i += 2) {
    t[i] = __builtin_shufflevector(rows[i], rows[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    t[i + 1] = __builtin_shufflevector(rows[i], rows[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  for (int i = 0; i < lanes; i += 4)
    for (int k = 0; k < 2; ++k) {
      u[i + 2 * k] = __builtin_shufflevector(t[i + k], t[i + k + 2], 0, 1, 8, 9, 4, 5, 12, 13);
      u[i + 2 * k + 1] = __builtin_shufflevector(t[i + k], t[i + k + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    }
  // u[k] holds column k of rows 0-3 and column k + 4 of them; u[k + 4] the same
  // of rows 4-7.
  for (int k = 0; k < 4; ++k) {
    rows[k] = __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    rows[k + 4] = __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

// The used channels u .. u + 7 are neighbours in the maps: eight of them can
// be loaded as one vector.
[[gnu::always_inline]] inline bool eightNeighbours(const int* channel, std::size_t u, std::size_t used) {
  return u + lanes <= used && channel[u + lanes - 1] - channel[u] == lanes - 1;
}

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

template <int L>
[[gnu::always_inline]] inline void finishValues(typename VectorsOf<L>::Floats& sums, bool polarityOn,
                                                const Divisor& divisor) {
  using Ints = typename VectorsOf<L>::Ints;
  using Floats = typename VectorsOf<L>::Floats;
  if (!polarityOn) sums = Floats(Ints(sums) & 0x7fffffff);
  sums = divisor.powerOfTwo ? sums * divisor.reciprocal : sums / divisor.count;
}

template <int L>
[[gnu::always_inline]] inline void coloursByEdges(const typename VectorsOf<L>::Floats& values,
                                                  const MatrixColourEdges& edges, std::int16_t* out) {
  using Ints = typename VectorsOf<L>::Ints;
  using Shorts = typename VectorsOf<L>::Shorts;
  Ints reached = {};
  for (float edge : edges.edges) reached += values >= edge;  // -1 where reached
  const Shorts colours = __builtin_convertvector(reached + 14, Shorts);
  std::memcpy(out, &colours, sizeof colours);
}

// The colour edges as a binary search takes them: ascending, three NaNs
// after the thirteen (no value is at or above a NaN).  Four steps of the
// search count the edges a value is at or above as the thirteen compares
// do, where the edges are in order, in a third of the instructions.
struct SearchEdges {
  float ascending[16];
  bool usable = false;
};

SearchEdges searchEdgesOf(const MatrixColourEdges* edges) {
  SearchEdges search{};
  if (!edges || !edges->exact) return search;
  for (int i = 0; i < 13; ++i) search.ascending[i] = edges->edges[12 - i];
  for (int i = 13; i < 16; ++i) search.ascending[i] = std::numeric_limits<float>::quiet_NaN();
  search.usable = true;
  for (int i = 0; i + 1 < 13; ++i) search.usable = search.usable && search.ascending[i] <= search.ascending[i + 1];
  return search;
}

// Native512: built for 512-bit vectors, where one instruction narrows the
// counts to 16 bits (the same build compiled for 256-bit vectors cannot use it).
#if defined(__clang__)
constexpr bool isClang = true;
#else
constexpr bool isClang = false;
#endif

template <int L, bool Native512>
[[gnu::always_inline]] inline void coloursBySearch(const typename VectorsOf<L>::Floats& values,
                                                   const SearchEdges& search, std::int16_t* out) {
  using Ints = typename VectorsOf<L>::Ints;
  using Shorts = typename VectorsOf<L>::Shorts;
  static_assert(L == 8 || L == 16);
  // The edge at index `at` of each lane's value.
#if defined(__clang__)
  // Clang (the fuzzing build) has no shuffle by run-time indices: the same
  // edges, lane by lane.
  const auto edgeAt = [&](const Ints& at) {
    typename VectorsOf<L>::Floats edges;
    for (int lane = 0; lane < L; ++lane) edges[lane] = search.ascending[at[lane]];
    return edges;
  };
#else
  using Table = VectorsOf<16>::Floats;
  using TableIndex = VectorsOf<16>::Ints;
  Table table;
  std::memcpy(&table, search.ascending, sizeof table);
  const auto edgeAt = [&](const Ints& at) {
    if constexpr (L == 16) {
      return __builtin_shuffle(table, TableIndex(at));
    } else {
      const typename VectorsOf<L>::Floats low = __builtin_shufflevector(table, table, 0, 1, 2, 3, 4, 5, 6, 7),
                                          high = __builtin_shufflevector(table, table, 8, 9, 10, 11, 12, 13, 14, 15);
      return __builtin_shuffle(low, high, at);
    }
  };
#endif
  Ints reached = (values >= search.ascending[7]) & 8;
  reached += (values >= edgeAt(reached + 3)) & 4;
  reached += (values >= edgeAt(reached + 1)) & 2;
  reached += (values >= edgeAt(reached)) & 1;
  const Ints colours = 14 - reached;
  // Clang checks a builtin's target before inlining: its build narrows as
  // the 256-bit one does, to the same shorts.
  if constexpr (Native512 && !isClang) {
    using Wide = int __attribute__((vector_size(64)));
    using Narrow = short __attribute__((vector_size(32)));
    const Narrow narrow = __builtin_ia32_pmovdw512_mask(Wide(colours), Narrow{}, 0xffff);
    std::memcpy(out, &narrow, sizeof narrow);
  } else {
    const Shorts narrow = __builtin_convertvector(colours, Shorts);
    std::memcpy(out, &narrow, sizeof narrow);
  }
}

// The colours of one vector of values, by the search where the vectors can
// take it.
template <int L, bool Native512>
[[gnu::always_inline]] inline void coloursOfExact(const typename VectorsOf<L>::Floats& values,
                                                  const MatrixColourEdges& edges, const SearchEdges& search,
                                                  std::int16_t* out) {
  if constexpr (L >= 8) {
    if (search.usable) return coloursBySearch<L, Native512 && L == 16>(values, search, out);
  }
  coloursByEdges<L>(values, edges, out);
}

struct RowsJob {
  const float* panel;  // blocks of series 1
  const float* packed;  // tiles of `rows` rows of series 2, used value u of row r at u x rows + r
  int frames;
  int blocks;
  int usedCount;
  int rowCount;
  int tiles;
  int chunkBlocks;
  KernelShape shape;
  bool polarityOn;
  const MatrixColourEdges* edges;  // null: no colours
  const SearchEdges* search;  // edges ascending, when edges is not null
  float* values;
  std::int16_t* colours;
  bool stream;  // whole tiles' values streamed past the caches
};

// The values and colours of one block of one tile: for each row, the
// matrixBlockFrames / L vectors of its sums that cover the block, finished,
// coloured and stored while they are still in registers.
template <int L, int Rows, int Vectors, bool Native512>
[[gnu::always_inline]] inline void storeBlock(const RowsJob& job, int tile, int block,
                                              typename VectorsOf<L>::Floats (&sums)[Rows][Vectors], int firstVector) {
  using Floats = typename VectorsOf<L>::Floats;
  constexpr int perBlock = matrixBlockFrames / L;
  const int rows = std::min(Rows, job.rowCount - tile * Rows);
  const int first = block * matrixBlockFrames;
  const int columns = std::min(matrixBlockFrames, job.frames - first);
  const Divisor divisor = divisorOf(job.usedCount);
  for (int r = 0; r < rows; ++r) {
    const std::size_t at = std::size_t(tile * Rows + r) * std::size_t(job.frames) + std::size_t(first);
    Floats values[perBlock];
    for (int v = 0; v < perBlock; ++v) {
      values[v] = job.usedCount == 0 ? Floats{} : sums[r][firstVector + v];
      if (job.usedCount != 0) finishValues<L>(values[v], job.polarityOn, divisor);
    }
    // A whole block's stores are of a size known here, so they stay vector
    // stores rather than calls.
    const bool whole = columns == matrixBlockFrames;
    if (job.values) {
      if (whole)
        std::memcpy(job.values + at, values, sizeof values);
      else
        std::memcpy(job.values + at, values, sizeof(float) * std::size_t(columns));
    }
    if (job.edges) {
      std::int16_t colours[matrixBlockFrames];
      for (int v = 0; v < perBlock; ++v) {
        if (job.edges->exact) {
          coloursOfExact<L, Native512>(values[v], *job.edges, *job.search, colours + v * L);
        } else {
          for (int k = 0; k < L; ++k)
            colours[v * L + k] =
                matrixPlainColour(matrixPlainEnhance(values[v][k], job.edges->exponent), job.edges->polarityOn);
        }
      }
      if (whole)
        std::memcpy(job.colours + at, colours, sizeof colours);
      else
        std::memcpy(job.colours + at, colours, sizeof(std::int16_t) * std::size_t(columns));
    }
  }
}

// What storeWhole reads, copied out of the job once a task: the stores of
// values and colours may alias anything a pointer reaches, so the job's
// fields would otherwise be read again after every store.
struct WholeFinish {
  float* values;
  std::int16_t* colours;  // null: no colours
  std::size_t frames;
  Divisor divisor;
  bool polarityOn;
  bool stream;
  MatrixColourEdges edges;
  SearchEdges search;
};

// storeBlock for a tile whose rows all lie within the job and whose Blocks
// blocks all lie within the panel's frames, with values wanted and any
// colours by their edges: the same values and colours, stored row by row.
template <int L, int Rows, int Vectors, bool Native512>
[[gnu::always_inline]] inline void storeWhole(const WholeFinish& finish, int tile, int block,
                                              typename VectorsOf<L>::Floats (&sums)[Rows][Vectors]) {
  using Floats = typename VectorsOf<L>::Floats;
#if !defined(__clang__)
  using Quarter = VectorsOf<4>::Floats;
#endif
  for (int r = 0; r < Rows; ++r) {
    const std::size_t at = std::size_t(tile * Rows + r) * finish.frames + std::size_t(block) * matrixBlockFrames;
    // Streamed stores need their own alignment, and a line only partly
    // streamed at a time is written to memory in pieces: a row whose lines do
    // not begin with a block (a block starts a whole number of lines after its
    // row) goes through the caches.
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(finish.values + at);
    const int streamed = finish.stream && address % 64 == 0 ? (sizeof(Floats) >= 32 ? 2 : 1) : 0;
    for (int v = 0; v < Vectors; ++v) {
      Floats value = sums[r][v];
      finishValues<L>(value, finish.polarityOn, finish.divisor);
      float* const to = finish.values + at + std::size_t(v * L);
#if defined(__clang__)
      // Clang (the fuzzing build) lacks these stores' builtins; the values
      // are the same through the caches.
      (void)streamed;
      std::memcpy(to, &value, sizeof value);
#else
      if (streamed == 2 && (L == 8 || Native512)) {
        if constexpr (L == 16 && Native512)
          __builtin_ia32_movntps512(to, value);
        else if constexpr (L == 8)
          __builtin_ia32_movntps256(to, value);
      } else if (streamed != 0) {
        for (int q = 0; q < L / 4; ++q) {
          Quarter piece;
          std::memcpy(&piece, reinterpret_cast<const float*>(&value) + 4 * q, sizeof piece);
          __builtin_ia32_movntps(to + 4 * q, piece);
        }
      } else {
        std::memcpy(to, &value, sizeof value);
      }
#endif
      if (finish.colours)
        coloursOfExact<L, Native512>(value, finish.edges, finish.search, finish.colours + at + std::size_t(v * L));
    }
  }
}

// The sums of Rows rows against Vectors vectors of blocks, channel by
// channel.  With `ahead` (not null), Blocks lines of the next blocks of the
// panel are fetched into the cache a channel: a task that reads its chunk
// first finds the next blocks there instead of waiting for each line from
// another core or from memory.
template <int L, int Rows, int Blocks, bool Ahead, int Vectors = Blocks * matrixBlockFrames / L>
[[gnu::always_inline]] inline void sumTile(const float* const (&a)[Vectors], const float* b, std::size_t used,
                                           const float* ahead, typename VectorsOf<L>::Floats (&sums)[Rows][Vectors]) {
  using Floats = typename VectorsOf<L>::Floats;
  constexpr int vectors = Vectors;
  for (std::size_t u = 0; u < used; ++u) {
    if constexpr (Ahead)
      for (int k = 0; k < Blocks; ++k)
        __builtin_prefetch(ahead + (u * Blocks + std::size_t(k)) * matrixBlockFrames, 0, 2);
    Floats loaded[vectors];
    for (int v = 0; v < vectors; ++v) loadVector(loaded[v], a[v] + u * matrixBlockFrames);
    for (int r = 0; r < Rows; ++r) {
      const float value = b[u * Rows + std::size_t(r)];
      for (int v = 0; v < vectors; ++v) sums[r][v] = sums[r][v] + loaded[v] * value;
    }
  }
}

// One task: one tile of rows against one chunk of blocks of series 1.  first:
// the first task of this thread in the chunk, which fetches the blocks ahead.
template <int L, int Rows, int Blocks, bool Native512 = false>
[[gnu::always_inline]] inline void tileTask(const RowsJob& job, int task, bool first) {
  using Floats = typename VectorsOf<L>::Floats;
  constexpr int perBlock = matrixBlockFrames / L;
  constexpr int vectors = Blocks * perBlock;
  const int tile = task % job.tiles;
  const int chunk = task / job.tiles;
  const int firstBlock = chunk * job.chunkBlocks;
  const int endBlock = std::min(job.blocks, firstBlock + job.chunkBlocks);
  const std::size_t used = std::size_t(job.usedCount);
  const float* b = job.packed + std::size_t(tile) * used * Rows;
  // Most tiles fill every row and every column of their blocks: those are
  // finished straight from the registers, with nothing left to check.
  const bool wholeTile = (tile + 1) * Rows <= job.rowCount && job.usedCount != 0 &&
                         (!job.edges || job.edges->exact) && job.values;
  WholeFinish finish{job.values, job.edges ? job.colours : nullptr, std::size_t(job.frames), divisorOf(job.usedCount),
                     job.polarityOn, job.stream, {}, {}};
  if (job.edges) {
    finish.edges = *job.edges;
    finish.search = *job.search;
  }
  for (int block = firstBlock; block < endBlock; block += Blocks) {
    // A last block without a partner is summed twice and stored once.
    const float* a[vectors];
    for (int v = 0; v < vectors; ++v)
      a[v] = job.panel + std::size_t(std::min(block + v / perBlock, endBlock - 1)) * used * matrixBlockFrames +
             std::size_t(v % perBlock * L);
    // Set one by one: a zeroed array would be cleared in memory too, a
    // string instruction for every block, when only the registers count.
    Floats sums[Rows][vectors];
    for (int r = 0; r < Rows; ++r)
      for (int v = 0; v < vectors; ++v) sums[r][v] = Floats{};
    // Only whole blocks ahead within the chunk are fetched.
    if (first && block + 2 * Blocks <= endBlock)
      sumTile<L, Rows, Blocks, true>(a, b, used, job.panel + std::size_t(block + Blocks) * used * matrixBlockFrames,
                                     sums);
    else
      sumTile<L, Rows, Blocks, false>(a, b, used, nullptr, sums);
    if (wholeTile && block + Blocks <= endBlock && (block + Blocks) * matrixBlockFrames <= job.frames) {
      storeWhole<L, Rows, vectors, Native512>(finish, tile, block, sums);
      continue;
    }
    for (int k = 0; k < Blocks && block + k < endBlock; ++k)
      storeBlock<L, Rows, vectors, Native512>(job, tile, block + k, sums, k * perBlock);
  }
  // Streamed stores are ordered with the thread's others only by a fence:
  // whoever reads the values after the job finds them all.
  if (job.stream) __builtin_ia32_sfence();
}

// The same source built three times: for the baseline processor, for 256-bit
// and for 512-bit vectors.  Which one runs is decided once per call, from what
// the processor and the system allow.
void runTaskPlain(const RowsJob& job, int task, bool first) {
  tileTask<4, plainShape.rows, plainShape.blocks>(job, task, first);
}

__attribute__((target("avx2"))) void runTaskAvx2(const RowsJob& job, int task, bool first) {
  tileTask<8, narrowShape.rows, narrowShape.blocks>(job, task, first);
}

__attribute__((target("avx512f"))) void runTaskAvx512(const RowsJob& job, int task, bool first) {
  tileTask<16, wideShape.rows, wideShape.blocks, true>(job, task, first);
}

__attribute__((target("avx2"))) void runTaskAvx512Shape(const RowsJob& job, int task, bool first) {
  tileTask<16, wideShape.rows, wideShape.blocks>(job, task, first);
}

// What the processor has (CPUID) and what the system saves on a switch of
// tasks (XCR0 through XGETBV): a vector width is usable only with both.
struct HostVectors {
  bool avx2 = false;
  bool avx512 = false;
};

HostVectors hostVectorsDetect() {
  HostVectors host;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return host;
  const bool osxsave = (ecx & bit_OSXSAVE) != 0, avx = (ecx & bit_AVX) != 0;
  if (!osxsave || !avx) return host;
  unsigned xcr0Low = 0, xcr0High = 0;
  __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
  // XMM and YMM state (bits 1, 2); opmask, upper ZMM and high ZMM (bits 5-7).
  const bool ymmSaved = (xcr0Low & 0x06u) == 0x06u;
  const bool zmmSaved = (xcr0Low & 0xe6u) == 0xe6u;
  if (__get_cpuid_max(0, nullptr) < 7) return host;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  host.avx2 = ymmSaved && (ebx & bit_AVX2) != 0;
  host.avx512 = host.avx2 && zmmSaved && (ebx & bit_AVX512F) != 0;
  return host;
}

const HostVectors& hostVectors() {
  static const HostVectors host = hostVectorsDetect();
  return host;
}

MatrixKernel widestAvailable() {
  if (matrixKernelAvailable(MatrixKernel::avx512)) return MatrixKernel::avx512;
  if (matrixKernelAvailable(MatrixKernel::avx2)) return MatrixKernel::avx2;
  return MatrixKernel::plain;
}

MatrixKernel automaticKernel() {
  static const MatrixKernel chosen = matrixKernelChoose(std::getenv("VESKAN_KERNEL"));
  return chosen;
}

void normalisePackedTile(float* tile, int tileRows, const float* const* maps, int rowCount, const int* channel,
                         int used, const float* sums);
void normaliseFramesIntoBlock(const float* maps, int first, int count, int channels,
                              std::span<const int> usedChannels, float* block);

// The used values of R rows of maps (null past the last row: zeros) into a
// tile of the kernel, used value u of row r at u x R + r, and, when sums is
// not null, each row's sum of squares in channel order: eight neighbouring
// channels of eight rows at a time as whole vectors, transposed in registers,
// each lane summing its row's squares in order; the channels without seven
// neighbours after them one by one.
template <int R>
[[gnu::always_inline]] inline void packRows(float* out, const float* const* maps, const int* channel,
                                            std::size_t used, float* sums) {
  constexpr int groups = (R + lanes - 1) / lanes;
  constexpr std::size_t lastWidth = std::size_t(R - (groups - 1) * lanes);
  Lanes sum[groups];
  for (int g = 0; g < groups; ++g) sum[g] = Lanes{};
  const auto store = [&](std::size_t u, int g, const Lanes& v) {
    float* to = out + u * R + std::size_t(g * lanes);
    if (g + 1 < groups)
      std::memcpy(to, &v, sizeof(float) * lanes);
    else
      std::memcpy(to, &v, sizeof(float) * lastWidth);
  };
  std::size_t u = 0;
  while (u < used) {
    if (!eightNeighbours(channel, u, used)) {
      for (int g = 0; g < groups; ++g) {
        Lanes v;
        for (int k = 0; k < lanes; ++k) {
          const int r = g * lanes + k;
          v[k] = r < R && maps[r] ? maps[r][channel[u]] : 0.0f;
        }
        store(u, g, v);
        sum[g] = sum[g] + v * v;
      }
      ++u;
      continue;
    }
    for (int g = 0; g < groups; ++g) {
      Lanes v[lanes];
#pragma GCC unroll 8
      for (int k = 0; k < lanes; ++k) {
        const int r = g * lanes + k;
        if (r < R && maps[r])
          loadVector(v[k], maps[r] + channel[u]);
        else
          v[k] = Lanes{};
      }
      transposeEight(v);
#pragma GCC unroll 8
      for (int j = 0; j < lanes; ++j) {
        store(u + std::size_t(j), g, v[j]);
        sum[g] = sum[g] + v[j] * v[j];
      }
    }
    u += lanes;
  }
  if (sums)
    for (int r = 0; r < R; ++r) sums[r] = sum[r / lanes][r % lanes];
}

__attribute__((target_clones("avx2", "default"))) void packRowsWide(float* out, const float* const* maps,
                                                                     const int* channel, std::size_t used,
                                                                     float* sums) {
  packRows<wideShape.rows>(out, maps, channel, used, sums);
}

__attribute__((target_clones("avx2", "default"))) void packRowsNarrow(float* out, const float* const* maps,
                                                                       const int* channel, std::size_t used,
                                                                       float* sums) {
  packRows<narrowShape.rows>(out, maps, channel, used, sums);
}

__attribute__((target_clones("avx2", "default"))) void packRowsPlain(float* out, const float* const* maps,
                                                                      const int* channel, std::size_t used,
                                                                      float* sums) {
  packRows<plainShape.rows>(out, maps, channel, used, sums);
}

bool runRows(const MatrixPanel& panel1, const float* maps2, int channels, std::span<const int> usedChannels,
             int firstRow, int rowCount, bool polarityOn, const MatrixColourEdges* edges, float* values,
             std::int16_t* colours, MatrixThreads threads, MatrixKernel kernel, bool normaliseRows = false,
             const float* rawMaps1 = nullptr, MatrixStores stores = MatrixStores::cached) {
  if (!panel1.values || !maps2 || firstRow < 0 || rowCount < 0 || !usedValid(channels, usedChannels) ||
      int(usedChannels.size()) != panel1.usedCount || (!values && !colours))
    return false;
  kernel = matrixKernelResolve(kernel);
  if (kernel == MatrixKernel::automatic) return false;  // asked for one the host cannot run
  if (rowCount == 0) return true;
  const bool wide = kernel == MatrixKernel::avx512 || kernel == MatrixKernel::avx512Shape;
  const KernelShape shape = wide ? wideShape : kernel == MatrixKernel::plain ? plainShape : narrowShape;
  const int used = panel1.usedCount;
  const int tiles = (rowCount + shape.rows - 1) / shape.rows;
  std::unique_ptr<float[], MatrixFree> packed(
      alignedFloats(std::size_t(tiles) * std::size_t(used) * std::size_t(shape.rows)));
  if (!packed) return false;
  const int team = matrixTeamSize(threads);

  const int blocks = int(roundUp(std::size_t(panel1.frames), matrixBlockFrames) / matrixBlockFrames);
  const std::size_t blockBytes = std::max<std::size_t>(std::size_t(used), 1) * matrixBlockFrames * sizeof(float);
  int chunkBlocks = std::max(1, int(chunkBytes / blockBytes));
  // Enough tasks that the last ones to finish leave few cores idle.
  const int wantedChunks = (16 * team + tiles - 1) / tiles;
  chunkBlocks = std::max(1, std::min(chunkBlocks, (blocks + wantedChunks - 1) / wantedChunks));
  // A chunk holds whole tiles of blocks.
  chunkBlocks = int(roundUp(std::size_t(chunkBlocks), std::size_t(shape.blocks)));
  const int chunks = (blocks + chunkBlocks - 1) / chunkBlocks;
  if (static_cast<long long>(tiles) * chunks > std::numeric_limits<int>::max()) return false;

  const SearchEdges search = searchEdgesOf(edges);
  RowsJob job{panel1.values.get(), packed.get(), panel1.frames, blocks, used, rowCount, tiles, chunkBlocks, shape,
              polarityOn, edges, &search, values, colours, stores == MatrixStores::streamed};
  const auto packTile = [&](int tile) {
    const std::size_t rows = std::size_t(shape.rows);
    float* out = packed.get() + std::size_t(tile) * std::size_t(used) * rows;
    const float* maps[wideShape.rows];
    const int inTile = std::min(shape.rows, rowCount - tile * shape.rows);
    for (std::size_t r = 0; r < rows; ++r) {
      const int row = tile * shape.rows + int(r);
      maps[r] = row < rowCount ? maps2 + std::size_t(firstRow + row) * std::size_t(channels) : nullptr;
    }
    float sums[wideShape.rows];
    float* const wanted = normaliseRows ? sums : nullptr;
    const std::size_t usedCount = std::size_t(used);
    if (shape.rows == wideShape.rows)
      packRowsWide(out, maps, usedChannels.data(), usedCount, wanted);
    else if (shape.rows == narrowShape.rows)
      packRowsNarrow(out, maps, usedChannels.data(), usedCount, wanted);
    else
      packRowsPlain(out, maps, usedChannels.data(), usedCount, wanted);
    if (normaliseRows) normalisePackedTile(out, shape.rows, maps, inTile, usedChannels.data(), used, sums);
  };
  // Each tile is packed by the first task that needs it, within the one job
  // of the kernel: a job of its own for the packing cost a hand-over between
  // the threads, as long as a tenth of a small matrix.  0: not packed, 1:
  // being packed, 2: packed.
  std::vector<std::atomic<unsigned char>> tileState, blockState, chunkReady;
  try {
    tileState = std::vector<std::atomic<unsigned char>>(std::size_t(tiles));
    if (rawMaps1) {
      blockState = std::vector<std::atomic<unsigned char>>(std::size_t(blocks));
      chunkReady = std::vector<std::atomic<unsigned char>>(std::size_t(chunks));
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  // With rawMaps1 the panel's blocks are normalised within this job too, by
  // the tasks of the chunks that read them: each task first takes whatever
  // block of its chunk no thread has begun, then waits for the rest.
  const auto chunkOnce = [&](int chunk) {
    std::atomic<unsigned char>& ready = chunkReady[std::size_t(chunk)];
    if (ready.load(std::memory_order_acquire)) return;
    const int first = chunk * chunkBlocks, end = std::min(blocks, first + chunkBlocks);
    for (int b = first; b < end; ++b) {
      std::atomic<unsigned char>& state = blockState[std::size_t(b)];
      unsigned char untouched = 0;
      if (state.load(std::memory_order_relaxed) != 0 ||
          !state.compare_exchange_strong(untouched, 1, std::memory_order_acquire))
        continue;
      const int frame = b * matrixBlockFrames;
      normaliseFramesIntoBlock(rawMaps1, frame, std::min(matrixBlockFrames, panel1.frames - frame), channels,
                               usedChannels, panel1.values.get() + std::size_t(b) * std::size_t(used) * matrixBlockFrames);
      state.store(2, std::memory_order_release);
    }
    for (int b = first; b < end; ++b)
      while (blockState[std::size_t(b)].load(std::memory_order_acquire) != 2) __builtin_ia32_pause();
    ready.store(1, std::memory_order_release);
  };
  const auto packOnce = [&](int tile) {
    std::atomic<unsigned char>& state = tileState[std::size_t(tile)];
    if (state.load(std::memory_order_acquire) == 2) return;
    unsigned char unpacked = 0;
    if (state.compare_exchange_strong(unpacked, 1, std::memory_order_acquire)) {
      packTile(tile);
      state.store(2, std::memory_order_release);
      return;
    }
    // Another thread is packing it: a few thousand values.
    while (state.load(std::memory_order_acquire) != 2) __builtin_ia32_pause();
  };
  void (*const run)(const RowsJob&, int, bool) = kernel == MatrixKernel::avx512        ? runTaskAvx512
                                           : kernel == MatrixKernel::avx512Shape ? runTaskAvx512Shape
                                           : kernel == MatrixKernel::avx2        ? runTaskAvx2
                                                                                 : runTaskPlain;
  const auto runTask = [&](int task, bool first) {
    if (rawMaps1) chunkOnce(task / tiles);
    packOnce(task % tiles);
    run(job, task, first);
  };
  // A panel that stays in the caches however many threads read it is read
  // whole by every thread, each over a run of tiles of its own, chunk after
  // chunk: the tiles a thread packs are the ones it reads and never travel
  // to another core's cache (handing single tasks round the team had two
  // threads reach two thirds of one thread's rate at 480 frames).  A larger
  // panel comes from memory, so each thread takes a run of its chunks
  // instead, with every tile, and each chunk is read from memory once.
  // Every task is claimed before it runs, and a thread done with its own
  // takes what is left of the others' from their far end, so a thread that
  // the system holds back delays only the tasks it has begun.
  const bool byRows = std::size_t(blocks) * blockBytes <= rowSplitMostBytes;
  const int parts = std::min(team, byRows ? tiles : chunks);
  if (parts <= 1) {
    for (int task = 0; task < tiles * chunks; ++task) runTask(task, task % tiles == 0);
    return true;
  }
  std::vector<std::atomic<unsigned char>> taskClaimed;
  try {
    taskClaimed = std::vector<std::atomic<unsigned char>>(std::size_t(tiles) * std::size_t(chunks));
  } catch (const std::bad_alloc&) {
    return false;
  }
  const auto claim = [&](int task) {
    std::atomic<unsigned char>& claimed = taskClaimed[std::size_t(task)];
    return claimed.load(std::memory_order_relaxed) == 0 && claimed.exchange(1, std::memory_order_acq_rel) == 0;
  };
  struct Share {
    int firstTile, endTile, firstChunk, endChunk;
  };
  const auto shareOf = [&](int part) {
    const auto cut = [&](int count, int at) { return int(static_cast<long long>(count) * at / parts); };
    return byRows ? Share{cut(tiles, part), cut(tiles, part + 1), 0, chunks}
                  : Share{0, tiles, cut(chunks, part), cut(chunks, part + 1)};
  };
  matrixParallelFor(parts, threads, 1, [&](int part) {
    const Share own = shareOf(part);
    // Over every tile, each thread begins at a tile of its own, so that the
    // threads pack different tiles at first rather than wait for each other.
    const int tileCount = own.endTile - own.firstTile;
    const int turn = byRows ? 0 : int(static_cast<long long>(tiles) * part / parts);
    for (int chunk = own.firstChunk; chunk < own.endChunk; ++chunk) {
      bool first = true;
      for (int k = 0; k < tileCount; ++k) {
        const int tile = own.firstTile + (k + turn) % tileCount;
        if (claim(chunk * tiles + tile)) {
          runTask(chunk * tiles + tile, first);
          first = false;
        }
      }
    }
    for (int step = 1; step < parts; ++step) {
      const Share other = shareOf((part + step) % parts);
      for (int chunk = other.endChunk - 1; chunk >= other.firstChunk; --chunk)
        for (int tile = other.endTile - 1; tile >= other.firstTile; --tile)
          if (claim(chunk * tiles + tile)) runTask(chunk * tiles + tile, true);
    }
  });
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

// values[i] / pattern[i % period] for i < count, in whole vectors of L
// lanes (period a multiple of L), the rest one by one: the same quotients
// whatever L.
template <int L>
[[gnu::always_inline]] inline void divideByPatternIn(float* values, std::size_t count, const float* pattern,
                                                     std::size_t period) {
  using Floats = typename VectorsOf<L>::Floats;
  const std::size_t whole = count / L * L;
  std::size_t at = 0;
  for (std::size_t i = 0; i < whole; i += L) {
    Floats v, root;
    loadVector(v, values + i);
    loadVector(root, pattern + at);
    v = v / root;
    std::memcpy(values + i, &v, sizeof v);
    at += L;
    if (at == period) at = 0;
  }
  for (std::size_t i = whole; i < count; ++i) values[i] = values[i] / pattern[i % period];
}

// 512-bit divisions take a third of the time of 256-bit ones per value.
void divideByPatternPlain(float* values, std::size_t count, const float* pattern, std::size_t period) {
  divideByPatternIn<4>(values, count, pattern, period);
}
__attribute__((target("avx2"))) void divideByPatternAvx2(float* values, std::size_t count, const float* pattern,
                                                         std::size_t period) {
  divideByPatternIn<8>(values, count, pattern, period);
}
__attribute__((target("avx512f"))) void divideByPatternAvx512(float* values, std::size_t count,
                                                              const float* pattern, std::size_t period) {
  divideByPatternIn<16>(values, count, pattern, period);
}

void divideByPattern(float* values, std::size_t count, const float* pattern, std::size_t period) {
  if (hostVectors().avx512)
    divideByPatternAvx512(values, count, pattern, period);
  else if (hostVectors().avx2)
    divideByPatternAvx2(values, count, pattern, period);
  else
    divideByPatternPlain(values, count, pattern, period);
}

// The rows of one packed tile (used value u of row r at u x tileRows + r)
// normalised as normaliseGroup does it map by map, from their sums of squares
// in channel order (packRows): the divisions in whole vectors against the
// roots laid out in the tile's own pattern.  maps are the rows as they were,
// for the maps whose float sum says nothing.
void normalisePackedTile(float* tile, int tileRows, const float* const* maps, int rowCount, const int* channel,
                         int used, const float* sums) {
  const std::size_t rows = std::size_t(tileRows);
  float root[wideShape.rows];
  bool special[wideShape.rows] = {};
  for (std::size_t r = 0; r < rows; ++r) {
    const bool plain = int(r) < rowCount && sums[r] != 0.0f && std::isfinite(sums[r]);
    special[r] = int(r) < rowCount && !plain;
    root[r] = plain ? float(std::sqrt(double(sums[r]) / double(used))) : 1.0f;
  }
  // Row r's root at every index i of the tile with i % tileRows == r: a
  // pattern as long as tileRows vectors of 16 repeats with the tile.
  constexpr std::size_t widest = 16;
  float pattern[wideShape.rows * widest];
  for (std::size_t i = 0; i < rows * widest; ++i) pattern[i] = root[i % rows];
  divideByPattern(tile, std::size_t(used) * rows, pattern, rows * widest);
  for (int r = 0; r < rowCount; ++r) {
    if (!special[r]) continue;
    double wideSum = 0.0;
    for (int u = 0; u < used; ++u) wideSum += double(maps[r][channel[u]]) * double(maps[r][channel[u]]);
    if (wideSum == 0.0) continue;
    const double wideRms = std::sqrt(wideSum / double(used));
    for (int u = 0; u < used; ++u)
      tile[std::size_t(u) * rows + std::size_t(r)] = float(double(maps[r][channel[u]]) / wideRms);
  }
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

// Sixteen maps as a block of the panel holds them, frame k of used channel u
// at u x matrixBlockFrames + k: their sums of squares run in whole vectors,
// each lane in channel order, and so do the divisions.  special[k] is set for
// a map whose float sum is zero or not finite, which is left as it is here.
__attribute__((target_clones("avx2", "default"))) void normaliseBlock(float* block, int count, int used,
                                                                       bool (&special)[matrixBlockFrames]) {
  Lanes sums[2] = {};
  for (int u = 0; u < used; ++u)
    for (int v = 0; v < 2; ++v) {
      Lanes x;
      loadVector(x, block + std::size_t(u) * matrixBlockFrames + std::size_t(v * lanes));
      sums[v] = sums[v] + x * x;
    }
  float rms[matrixBlockFrames];
  bool anyPlain = false;
  for (int k = 0; k < matrixBlockFrames; ++k) {
    const float sum = sums[k / lanes][k % lanes];
    const bool plain = k < count && sum != 0.0f && std::isfinite(sum);
    special[k] = k < count && !plain;
    anyPlain = anyPlain || plain;
    rms[k] = plain ? float(std::sqrt(double(sum) / double(used))) : 1.0f;
  }
  if (anyPlain) divideByPattern(block, std::size_t(used) * matrixBlockFrames, rms, matrixBlockFrames);
}

// A whole block's sixteen maps into the panel's order and back: eight
// neighbouring channels of eight maps at a time as whole vectors, transposed
// in registers; the channels without seven neighbours after them one by one.
__attribute__((target_clones("avx2", "default"))) void blockGather(float* block, const float* const* map,
                                                                    const int* channel, std::size_t used) {
  std::size_t u = 0;
  while (u < used) {
    if (!eightNeighbours(channel, u, used)) {
      float* to = block + u * matrixBlockFrames;
      for (int k = 0; k < matrixBlockFrames; ++k) to[k] = map[k][channel[u]];
      ++u;
      continue;
    }
    for (int half = 0; half < matrixBlockFrames; half += lanes) {
      Lanes v[lanes];
#pragma GCC unroll 8
      for (int k = 0; k < lanes; ++k) loadVector(v[k], map[half + k] + channel[u]);
      transposeEight(v);
#pragma GCC unroll 8
      for (int j = 0; j < lanes; ++j)
        std::memcpy(block + (u + std::size_t(j)) * matrixBlockFrames + std::size_t(half), &v[j], sizeof v[j]);
    }
    u += lanes;
  }
}

__attribute__((target_clones("avx2", "default"))) void blockScatter(const float* block, float* const* map,
                                                                     const int* channel, std::size_t used) {
  std::size_t u = 0;
  while (u < used) {
    if (!eightNeighbours(channel, u, used)) {
      const float* from = block + u * matrixBlockFrames;
      for (int k = 0; k < matrixBlockFrames; ++k) map[k][channel[u]] = from[k];
      ++u;
      continue;
    }
    for (int half = 0; half < matrixBlockFrames; half += lanes) {
      Lanes v[lanes];
#pragma GCC unroll 8
      for (int j = 0; j < lanes; ++j)
        loadVector(v[j], block + (u + std::size_t(j)) * matrixBlockFrames + std::size_t(half));
      transposeEight(v);
#pragma GCC unroll 8
      for (int k = 0; k < lanes; ++k) std::memcpy(map[half + k] + channel[u], &v[k], sizeof v[k]);
    }
    u += lanes;
  }
}

// The used values of count maps into a block in the panel's order, the
// lanes past count zero.
void gatherFramesIntoBlock(float* block, const float* const* map, int count, const int* channel, std::size_t used) {
  if (count == matrixBlockFrames) {
    blockGather(block, map, channel, used);
    return;
  }
  std::memset(block, 0, sizeof(float) * used * matrixBlockFrames);
  for (std::size_t u = 0; u < used; ++u)
    for (int k = 0; k < count; ++k) block[u * matrixBlockFrames + std::size_t(k)] = map[k][channel[u]];
}

// Frames first .. first + count - 1 (count at most one block) normalised in
// place as normaliseGroup does them, their used values left in `block`
// in the panel's order on the way.
void normaliseFramesThroughBlock(float* maps, int first, int count, int channels, std::span<const int> usedChannels,
                                 bool averageReference, float* block) {
  const std::size_t used = usedChannels.size();
  const int* channel = usedChannels.data();
  float* map[matrixBlockFrames] = {};  // the lanes past count are never read
  for (int k = 0; k < count; ++k) map[k] = maps + std::size_t(first + k) * std::size_t(channels);
  if (averageReference)
    for (int k = 0; k < count; ++k) averageReferenceMap(map[k], channel, used);
  gatherFramesIntoBlock(block, map, count, channel, used);
  bool special[matrixBlockFrames];
  normaliseBlock(block, count, int(used), special);
  for (int k = 0; k < count; ++k) {
    if (!special[k]) continue;
    // The block's lane still holds the map as it was.
    normaliseWide(map[k], channel, int(used));
    for (std::size_t u = 0; u < used; ++u) block[u * matrixBlockFrames + std::size_t(k)] = map[k][channel[u]];
  }
  // Channel by channel, as the values were gathered: the sixteen maps' lines
  // stay in the cache while the block is read in order.
  if (count == matrixBlockFrames) {
    blockScatter(block, map, channel, used);
  } else {
    for (std::size_t u = 0; u < used; ++u)
      for (int k = 0; k < count; ++k) map[k][channel[u]] = block[u * matrixBlockFrames + std::size_t(k)];
  }
}

// Frames first .. first + count - 1 (count at most one block) normalised as
// normaliseFramesThroughBlock does them (without average reference) into
// `block` alone: the maps stay as they are.
void normaliseFramesIntoBlock(const float* maps, int first, int count, int channels,
                              std::span<const int> usedChannels, float* block) {
  const std::size_t used = usedChannels.size();
  const int* channel = usedChannels.data();
  const float* map[matrixBlockFrames] = {};  // the lanes past count are never read
  for (int k = 0; k < count; ++k) map[k] = maps + std::size_t(first + k) * std::size_t(channels);
  gatherFramesIntoBlock(block, map, count, channel, used);
  bool special[matrixBlockFrames];
  normaliseBlock(block, count, int(used), special);
  for (int k = 0; k < count; ++k) {
    if (!special[k]) continue;
    // The block's lane still holds the map as it was: scaled as normaliseWide
    // scales it.
    double wideSum = 0.0;
    for (std::size_t u = 0; u < used; ++u) {
      const double v = double(block[u * matrixBlockFrames + std::size_t(k)]);
      wideSum += v * v;
    }
    if (wideSum == 0.0) continue;
    const double wideRms = std::sqrt(wideSum / double(used));
    for (std::size_t u = 0; u < used; ++u) {
      float& v = block[u * matrixBlockFrames + std::size_t(k)];
      v = float(double(v) / wideRms);
    }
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

void MatrixFree::operator()(float* p) const noexcept { alignedFree(p); }

namespace {

// The panel's memory for the frames of maps, or null (the panel empty) when
// the arguments do not fit together or the memory cannot be had.
float* panelAllocate(MatrixPanel& panel, const float* maps, int frames, int channels,
                     std::span<const int> usedChannels) {
  panel = MatrixPanel{};
  if (!maps || frames <= 0 || !usedValid(channels, usedChannels)) return nullptr;
  const std::size_t blocks = roundUp(std::size_t(frames), matrixBlockFrames) / matrixBlockFrames;
  float* values = alignedFloats(blocks * usedChannels.size() * matrixBlockFrames);
  if (!values) return nullptr;
  panel.values.reset(values);
  panel.frames = frames;
  panel.usedCount = int(usedChannels.size());
  return values;
}

}  // namespace

bool matrixPanelMake(MatrixPanel& panel, const float* maps, int frames, int channels, std::span<const int> usedChannels,
                     MatrixThreads threads) {
  float* const values = panelAllocate(panel, maps, frames, channels, usedChannels);
  if (!values) return false;
  const std::size_t used = usedChannels.size();
  const std::size_t blocks = roundUp(std::size_t(frames), matrixBlockFrames) / matrixBlockFrames;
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

bool matrixNormaliseSeries(float* maps, int frames, int channels, std::span<const int> usedChannels,
                           MatrixThreads threads, bool averageReference) {
  if (!maps || frames < 0 || !usedValid(channels, usedChannels)) return false;
  const std::size_t used = usedChannels.size();
  const int blocks = (frames + matrixBlockFrames - 1) / matrixBlockFrames;
  matrixParallelFor(blocks, threads, std::max<std::size_t>(1, 256 / std::max<std::size_t>(used, 1)), [&](int b) {
    const int first = b * matrixBlockFrames;
    const int count = std::min(matrixBlockFrames, frames - first);
    // The maps go through a block of the panel's shape, small enough for a
    // core's cache; with more channels, or without the memory, group by group
    // in place.
    std::unique_ptr<float[], MatrixFree> block(used <= 4096 ? alignedFloats(used * matrixBlockFrames) : nullptr);
    if (block) {
      normaliseFramesThroughBlock(maps, first, count, channels, usedChannels, averageReference, block.get());
      return;
    }
    for (int group = first; group < first + count; group += lanes) {
      if (averageReference)
        for (int f = group; f < std::min(group + lanes, frames); ++f)
          averageReferenceMap(maps + std::size_t(f) * std::size_t(channels), usedChannels.data(), used);
      normaliseGroup(maps + std::size_t(group) * std::size_t(channels), std::min(lanes, frames - group), channels,
                     usedChannels.data(), int(used));
    }
  });
  return true;
}

bool matrixPanelMakeNormalised(MatrixPanel& panel, float* maps, int frames, int channels,
                               std::span<const int> usedChannels, MatrixThreads threads, bool averageReference) {
  float* const values = panelAllocate(panel, maps, frames, channels, usedChannels);
  if (!values) return false;
  const std::size_t used = usedChannels.size();
  const std::size_t blocks = roundUp(std::size_t(frames), matrixBlockFrames) / matrixBlockFrames;
  matrixParallelFor(int(blocks), threads, std::max<std::size_t>(1, 256 / std::max<std::size_t>(used, 1)), [&](int b) {
    const int first = b * matrixBlockFrames;
    normaliseFramesThroughBlock(maps, first, std::min(matrixBlockFrames, frames - first), channels, usedChannels,
                                averageReference, values + std::size_t(b) * used * matrixBlockFrames);
  });
  return true;
}

bool matrixPanelMakeNormalisedFrom(MatrixPanel& panel, const float* rawMaps, int frames, int channels,
                                   std::span<const int> usedChannels, MatrixThreads threads) {
  float* const values = panelAllocate(panel, rawMaps, frames, channels, usedChannels);
  if (!values) return false;
  const std::size_t used = usedChannels.size();
  const std::size_t blocks = roundUp(std::size_t(frames), matrixBlockFrames) / matrixBlockFrames;
  matrixParallelFor(int(blocks), threads, std::max<std::size_t>(1, 256 / std::max<std::size_t>(used, 1)), [&](int b) {
    const int first = b * matrixBlockFrames;
    normaliseFramesIntoBlock(rawMaps, first, std::min(matrixBlockFrames, frames - first), channels, usedChannels,
                             values + std::size_t(b) * used * matrixBlockFrames);
  });
  return true;
}

bool matrixPanelAndRowsColoursNormalising(MatrixPanel& panel1, const float* rawMaps1, int frames1,
                                          const float* rawMaps2, int channels, std::span<const int> usedChannels,
                                          int firstRow, int rowCount, const MatrixColourEdges& edges, float* values,
                                          std::int16_t* colours, MatrixThreads threads, MatrixKernel kernel) {
  if (!colours || !rawMaps2 || firstRow < 0 || rowCount < 0) {
    panel1 = MatrixPanel{};
    return false;
  }
  if (rowCount == 0) return matrixPanelMakeNormalisedFrom(panel1, rawMaps1, frames1, channels, usedChannels, threads);
  if (!panelAllocate(panel1, rawMaps1, frames1, channels, usedChannels)) return false;
  if (runRows(panel1, rawMaps2, channels, usedChannels, firstRow, rowCount, edges.polarityOn, &edges, values, colours,
              threads, kernel, true, rawMaps1))
    return true;
  panel1 = MatrixPanel{};
  return false;
}

bool matrixRows(const MatrixPanel& panel1, const float* maps2, int channels, std::span<const int> usedChannels,
                int firstRow, int rowCount, bool polarityOn, float* values, MatrixThreads threads,
                MatrixKernel kernel, MatrixStores stores) {
  return values && runRows(panel1, maps2, channels, usedChannels, firstRow, rowCount, polarityOn, nullptr, values,
                           nullptr, threads, kernel, false, nullptr, stores);
}

bool matrixRowsColours(const MatrixPanel& panel1, const float* maps2, int channels, std::span<const int> usedChannels,
                       int firstRow, int rowCount, const MatrixColourEdges& edges, float* values, std::int16_t* colours,
                       MatrixThreads threads, MatrixKernel kernel) {
  return colours && runRows(panel1, maps2, channels, usedChannels, firstRow, rowCount, edges.polarityOn, &edges,
                            values, colours, threads, kernel);
}

bool matrixRowsColoursNormalising(const MatrixPanel& panel1, const float* rawMaps2, int channels,
                                  std::span<const int> usedChannels, int firstRow, int rowCount,
                                  const MatrixColourEdges& edges, float* values, std::int16_t* colours,
                                  MatrixThreads threads, MatrixKernel kernel) {
  return colours && runRows(panel1, rawMaps2, channels, usedChannels, firstRow, rowCount, edges.polarityOn, &edges,
                            values, colours, threads, kernel, true);
}

int matrixTeamSize(MatrixThreads threads) {
  return threads.count > 0 ? threads.count : oneapi::tbb::info::default_concurrency();
}

bool matrixKernelAvailable(MatrixKernel kernel) {
  switch (kernel) {
    case MatrixKernel::plain: return true;
    case MatrixKernel::avx2: return hostVectors().avx2;
    case MatrixKernel::avx512: return hostVectors().avx512;
    case MatrixKernel::avx512Shape: return hostVectors().avx2;
    case MatrixKernel::automatic: return true;
  }
  return false;
}

MatrixKernel matrixKernelChoose(const char* asked) {
  const MatrixKernel widest = widestAvailable();
  if (!asked) return widest;
  for (MatrixKernel k : {MatrixKernel::plain, MatrixKernel::avx2, MatrixKernel::avx512, MatrixKernel::avx512Shape})
    if (std::strcmp(asked, matrixKernelName(k)) == 0) return matrixKernelAvailable(k) ? k : widest;
  return widest;
}

MatrixKernel matrixKernelResolve(MatrixKernel kernel) {
  if (kernel == MatrixKernel::automatic) return automaticKernel();
  return matrixKernelAvailable(kernel) ? kernel : MatrixKernel::automatic;
}

const char* matrixKernelName(MatrixKernel kernel) {
  switch (kernel) {
    case MatrixKernel::plain: return "plain";
    case MatrixKernel::avx2: return "avx2";
    case MatrixKernel::avx512: return "avx512";
    case MatrixKernel::avx512Shape: return "avx512-shape";
    case MatrixKernel::automatic: return "automatic";
  }
  return "?";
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

namespace {

MatrixColourEdges colourEdgesFind(float exponent, bool polarityOn);

}  // namespace

// The search takes longer than a small matrix does, and a viewer asks again
// and again for the same few exponents: the last ones found are kept.
MatrixColourEdges matrixColourEdgesMake(float exponent, bool polarityOn) {
  static std::mutex mutex;
  static MatrixColourEdges kept[8];
  static int keptCount = 0, next = 0;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    for (int i = 0; i < keptCount; ++i)
      if (std::memcmp(&kept[i].exponent, &exponent, sizeof exponent) == 0 && kept[i].polarityOn == polarityOn)
        return kept[i];
  }
  const MatrixColourEdges made = colourEdgesFind(exponent, polarityOn);
  const std::lock_guard<std::mutex> lock(mutex);
  kept[next] = made;
  next = (next + 1) % 8;
  keptCount = std::min(keptCount + 1, 8);
  return made;
}

namespace {

MatrixColourEdges colourEdgesFind(float exponent, bool polarityOn) {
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

}  // namespace

std::int16_t matrixColourOf(const MatrixColourEdges& edges, float c) {
  if (!edges.exact) return matrixPlainColour(matrixPlainEnhance(c, edges.exponent), edges.polarityOn);
  return colourByEdges(edges, c);
}
