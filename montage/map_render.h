#pragma once
// Drawing one map as an interpolated, colour-coded topographic picture in the
// plot area of the current chart window.
#include "montage/montage.h"

void drawMap(const float* map, Montage montage, float mapScale, int endColour);
