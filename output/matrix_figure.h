#pragma once
// The figure of a correlation matrix as the matrix screen shows it: its
// title, the files' names on its axes, its palette and colours.
#include <cstdint>
#include <string_view>

#include "output/figure.h"

// The file name without drive and directories (after the last colon, backslash
// or slash), without the blanks the form pads it with; blanks inside it stay.
std::string_view baseFileName(std::string_view fileName);

// The figure's description of a matrix of frames1 x frames2 pairs; the title
// names the average reference when the maps had it.
FigureRequest matrixFigureRequest(std::string_view fileName1, std::string_view fileName2, std::int64_t frames1,
                                  std::int64_t frames2, std::int16_t paletteIndex, float enhancement, bool polarityOn,
                                  bool averageReference = false, const FigureColours& colours = {});

