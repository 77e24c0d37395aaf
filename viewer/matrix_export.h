#pragma once
// The matrix of a run as files: the plain correlations (.npy) and a figure
// (.png), written beside file 1 under names that never replace a file.
#include <cstdint>
#include <string>
#include <string_view>

#include "montage/montage.h"
#include "output/matrix_figure.h"
#include "viewer/cursor_loop.h"

struct MatrixExport {
  bool ok = false;
  std::string valuesPath, figurePath;  // where they went
  std::string problem;                 // why not, when not ok
};

// NAME-veskan-K.npy and NAME-veskan-K.png beside file 1 (NAME: its name
// without the extension, K: the first number whose files do not exist),
// computed on `threads` threads (0: every core).  The series of the view are
// as the run loaded them: averageReference only names it in the figure's title.
MatrixExport exportMatrix(const MatrixView& view, const Montage& montage, std::int16_t paletteIndex,
                          float enhancement, bool polarityOn, bool averageReference, int threads);
