#pragma once
// The matrix of a run as files: the plain correlations (.npy) and a figure
// (.png), written beside file 1 under names that never replace a file.
#include <cstdint>
#include <string>

#include "montage/montage.h"
#include "output/matrix_figure.h"
#include "viewer/cursor_loop.h"

enum class MatrixExport : std::int16_t { saved, noMemory, cannotWrite };

// NAME-veskan-K.npy and NAME-veskan-K.png beside file 1 (NAME: its name
// without the extension, K: the first number whose files do not exist),
// computed on the settings' threads (0: every core).  The series of the view
// are as the run loaded them: the average reference only names it in the
// figure's title.  saved with the files' names in valuesPath and figurePath;
// else cause says why.
[[nodiscard]] MatrixExport exportMatrix(const MatrixView& view, const Montage& montage, const RunSettings& settings,
                                        std::string& valuesPath, std::string& figurePath, std::string& cause);
