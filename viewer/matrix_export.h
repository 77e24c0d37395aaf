#pragma once
// The matrix of a run as files: the plain correlations (.npy) and a figure
// (.png), written where exportStem says under names that never replace a file.
#include <cstdint>
#include <string>
#include <string_view>

#include "run/loaded_run.h"

// mismatched: the run's series do not hold its frames in the montage's
// channels (cause says how).
enum class MatrixExport : std::int16_t { saved, noMemory, cannotWrite, mismatched };

// The run's whole matrix (file 1's frames against as many of file 2's) as
// STEM-veskan-K.npy and STEM-veskan-K.png (STEM: exportStem of file 1 and the
// settings' export directory, K: the first number whose files do not exist),
// computed on the settings' threads (0: every core).  The series are as the
// run loaded them: the average reference only names it in the figure's
// title.  saved with the files' names in valuesPath and figurePath, and in
// cause, where they went to the current directory, why; else cause says why
// not.
[[nodiscard]] MatrixExport exportMatrix(const LoadedRun& run, std::string& valuesPath, std::string& figurePath,
                                        std::string& cause);

// STEM-veskan-maps-K.png where exportMatrix puts its files, named as it names
// them (cause as there): the maps figure of the pair in the column and row
// given (frames of the run's series).  saved with the file's name in
// figurePath; else cause says why.
[[nodiscard]] MatrixExport exportMaps(const LoadedRun& run, int column, int row, std::string& figurePath,
                                      std::string& cause);
