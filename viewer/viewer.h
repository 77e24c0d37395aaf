#pragma once
// The correlation matrix viewer: one call is one run.
#include <cstdint>
#include <string_view>

#include "montage/montage.h"

// 0 normal end (Esc), 1 file 1 cannot be opened or a file ends inside a frame,
// 2 file 2 cannot be opened, 3 a MapSeries cannot be allocated.
using ViewerResult = std::int16_t;

// frameCount: the requested frames on entry, the frames used on a normal return.
ViewerResult showCorrelationMatrix(std::string_view fileName1, std::string_view fileName2,
                                   std::int16_t& frameCount, Montage montage);
