#pragma once
// The colour settings of a run as the viewer's drawing and correlation read them.
#include <cstdint>

void applyRunSettings(std::int16_t paletteIndex, float enhancement, bool polarityOn);
