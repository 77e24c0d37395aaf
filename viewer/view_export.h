#pragma once
// S on the overview or a zoomed view: the values as shown (block means, or
// pairs at one pixel a pair) and the picture of the screen, under names that
// say which frames they cover and never replace a file.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run/loaded_run.h"
#include "viewer/matrix_viewport.h"

enum class ViewExport : std::int16_t { saved, notDrawn, cannotWrite };

// What a save says when file 1's directory cannot be written.
inline constexpr const char* movedNote = "the directory of file 1 cannot be written: saved in the current directory";

// Where S writes for file 1: DIR/NAME with --export-dir=DIR, else beside
// file 1; `moved` tells when a directory that cannot be written sends the
// files to the current one instead.  NAME: file 1's name without extension
// and without the blanks the form pads it with, blanks inside it kept.
std::string exportStem(std::string_view fileName1, const std::string& exportDirectory, bool* moved = nullptr);

// The part of the file names that says what the view covers:
// "-X<first>-<last>-Y<first>-<last>-b<block>".
std::string viewNameNote(const MatrixViewport& view);

// The run's view as STEM-veskan-NOTE-K.npy (the first drawnRows rows of
// means, the bottom row first, as float32) and STEM-veskan-NOTE-K.png (the
// screen).  Paths and cause as for exportMatrix.
[[nodiscard]] ViewExport exportView(const LoadedRun& run, const MatrixViewport& view, const std::vector<float>& means,
                                    int drawnRows, std::string& valuesPath, std::string& figurePath,
                                    std::string& cause);
