#pragma once
// The matrix of two series as files: its rows computed in bands on the
// kernel's threads while the band before goes, in row order and on a thread
// of its own, to the values file (.npy or .csv) and the figure.  Memory stays
// at the input maps, the kernel's copy of series 1 and two bands.  An .npy
// without a figure is written by every thread, each computing pieces of rows
// into a buffer of its own (at most 2 MB) and writing them at their place.
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "matrix/matrix_threads.h"
#include "output/figure.h"
#include "output/matrix_files.h"
#include "output/progress.h"

struct MatrixOutputRequest {
  // Column j: frame j of series 1; row i: frame i of series 2; maps frame-major.
  const float* maps1 = nullptr;
  int frames1 = 0;
  const float* maps2 = nullptr;
  int frames2 = 0;
  int channels = 0;
  std::span<const int> usedChannels;
  bool polarityOn = true;
  MatrixThreads threads{};  // 0: one for each core the process may use
  std::FILE* values = nullptr;  // none when null
  ValuesFormat valuesFormat = ValuesFormat::npy;
  FigureWriter* figure = nullptr;  // gets every row when given
  Progress* progress = nullptr;    // kept up to date when given
  // The values file's descriptor (an AtomicFile's), by which an .npy is
  // written in place or mapped; written through the stream when -1.
  int valuesDescriptor = -1;
};

enum class MatrixOutput : std::int16_t {
  ok,
  noMemory,       // for the bands
  cannotWrite,    // the values file: writeError says why
  mismatched,     // the series do not fit together: cause says how
};

// Rows computed together: enough to keep every core busy, few enough that the
// matrix never has to be held whole.
inline constexpr int matrixOutputBandRows = 64;

// The figure is not finished here: the caller finishes it into its file.
[[nodiscard]] MatrixOutput writeMatrixOutput(const MatrixOutputRequest& request, int& writeError,
                                             std::string& cause);
