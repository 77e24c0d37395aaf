#pragma once
// Drawing one map as an interpolated, colour-coded topographic picture in the
// plot area of the current chart window.
#include "montage/montage.h"

// The map fills the plot area of the current window, centred, in colours
// 1 .. 2 x colourSteps; endColour is the drawing colour afterwards.
void drawMap(const float* map, const Montage& montage, float mapScale, int colourSteps, int endColour);

// Builds the map's grid and shades every square with at least three marked
// corners, pixel by pixel; (xOffset, yOffset) and nodeSpacing place the grid in
// the current viewport.  Grids under 2 x 2 or above maxGridNodes draw nothing.
void renderMap(const float* map, const Montage& montage, int xOffset, int yOffset, int nodeSpacing,
               float colourGain, int colourSteps, int endColour);

// The colour of one map value, colourSteps + 1 - value x colourGain cut to an
// integer and held within 1 .. 2 x colourSteps; a value that is no number takes
// the colour of zero.
int mapPixelColour(float value, float colourGain, int colourSteps);
void plotMapPixel(int x, int y, float value, float colourGain, int colourSteps);
