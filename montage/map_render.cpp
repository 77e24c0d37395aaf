#include "montage/map_render.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>

#include "montage/map_grid.h"
#include "platform/chart.h"
#include "platform/console.h"
#include "platform/graphics.h"

namespace {

// The renderer divides by one less than each dimension, and its two buffers
// each hold at most maxGridNodes entries.
bool gridDrawable(const Montage& montage) {
  return montage.gridColumns >= 2 && montage.gridRows >= 2 &&
         montage.gridColumns * montage.gridRows <= maxGridNodes;
}

// Whether every pixel position of every square stays within int.
bool geometryFits(const Montage& montage, int xOffset, int yOffset, int nodeSpacing) {
  constexpr std::int64_t limit = std::numeric_limits<int>::max() / 2;
  const std::int64_t w = nodeSpacing;
  return w * montage.gridColumns + std::llabs(xOffset) < limit && w * montage.gridRows + std::llabs(yOffset) < limit;
}

float gainFor(float mapScale) {
  if (mapScale == 0.0f) return std::copysign(std::numeric_limits<float>::infinity(), mapScale);
  return storedFloat(1.0 / mapScale);
}

// The pixels (l, k) of a W x W square that its case draws: for each row k the
// columns first .. last; a case outside the table draws nothing.
struct RowSpan {
  int first, last;
};

RowSpan drawnSpan(int squareCase, int k, int w) {
  switch (squareCase) {
    case 15: return {0, w - 1};
    case 7: return {0, w - 1 - k};   // l + k <= W - 1
    case 11: return {k, w - 1};      // l >= k
    case 13: return {0, k - 1};      // l < k
    case 14: return {w - 1 - k, w - 1};  // l + k >= W - 1
    default: return {0, -1};
  }
}

void shadeSquares(const MapGrid& grid, const Montage& montage, int xOffset, int yOffset, int w,
                  float colourGain, int colourSteps) {
  const int columns = montage.gridColumns;
  const double width = w;
  for (int i = 0; i < columns - 1; ++i) {
    for (int j = 0; j < montage.gridRows - 1; ++j) {
      const int topLeft = j * columns + i;
      const int topRight = topLeft + 1;
      const int bottomLeft = topLeft + columns;
      const int bottomRight = bottomLeft + 1;
      const int squareCase = (grid.marks[topLeft] != 0 ? 1 : 0) + (grid.marks[topRight] != 0 ? 2 : 0) +
                             (grid.marks[bottomLeft] != 0 ? 4 : 0) + (grid.marks[bottomRight] != 0 ? 8 : 0);
      if (squareCase != 15 && squareCase != 7 && squareCase != 11 && squareCase != 13 && squareCase != 14)
        continue;
      const double tl = grid.values[topLeft], tr = grid.values[topRight];
      const double bl = grid.values[bottomLeft], br = grid.values[bottomRight];
      for (int k = 0; k < w; ++k) {
        const RowSpan span = drawnSpan(squareCase, k, w);
        const double down = k;
        for (int l = span.first; l <= span.last; ++l) {
          const double across = l;
          const double v =
              tl + (tr - tl) * across / width + ((tl - bl - tr + br) * across / width + (bl - tl)) * down / width;
          plotMapPixel(w * i + xOffset + l, w * j + yOffset + k, storedFloat(v), colourGain, colourSteps);
        }
      }
    }
  }
}

}  // namespace

int mapPixelColour(float value, float colourGain, int colourSteps) {
  const int top = 2 * colourSteps;
  // The product of two floats is exact in double, so the colour bands end
  // exactly where the value crosses a whole multiple of the scale.
  double level = (colourSteps + 1.0) - static_cast<double>(value) * static_cast<double>(colourGain);
  if (std::isnan(level)) level = colourSteps + 1.0;
  int colour;
  if (level < 1.0) {
    colour = 1;
  } else if (level < top + 1.0) {
    colour = static_cast<int>(level);
  } else {
    colour = top;
  }
  return std::min(colour, top);
}

void plotMapPixel(int x, int y, float value, float colourGain, int colourSteps) {
  screenSetColour(mapPixelColour(value, colourGain, colourSteps));
  screenPlot(x, y);
}

void renderMap(const float* map, const Montage& montage, int xOffset, int yOffset, int nodeSpacing,
               float colourGain, int colourSteps, int endColour) {
  if (gridDrawable(montage)) {
    const int nodes = gridNodeCount(montage);
    std::unique_ptr<float[]> values(new (std::nothrow) float[static_cast<std::size_t>(nodes)]);
    std::unique_ptr<std::int16_t[]> marks;
    if (values) marks.reset(new (std::nothrow) std::int16_t[static_cast<std::size_t>(nodes)]);
    if (!values || !marks) consoleFatal("\nNot enough memory", exitSuccess);

    MapGrid grid{values.get(), marks.get()};
    placeChannels(grid, map, montage);
    bridgeGaps(grid, montage);
    fillFromDiagonals(grid, montage);
    fillFromNeighbours(grid, montage);
    extrapolateCorners(grid, montage);
    if (nodeSpacing > 0 && geometryFits(montage, xOffset, yOffset, nodeSpacing))
      shadeSquares(grid, montage, xOffset, yOffset, nodeSpacing, colourGain, colourSteps);
  }
  screenSetColour(endColour);
}

void drawMap(const float* map, const Montage& montage, float mapScale, int colourSteps, int endColour) {
  const int window = chartCurrentWindow();
  const PlotAreaPixels area = chartPlotAreaPixels();
  chartViewPlotArea(window);

  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  int spacing = 0, xOffset = 0, yOffset = 0;
  if (gridDrawable(montage)) {
    // One spacing both ways keeps the map's proportions; the grid is centred.
    spacing = std::min(width / (montage.gridColumns - 1), height / (montage.gridRows - 1));
    xOffset = (width - (montage.gridColumns - 1) * spacing) / 2;
    yOffset = (height - (montage.gridRows - 1) * spacing) / 2;
  }
  renderMap(map, montage, xOffset, yOffset, spacing, gainFor(mapScale), colourSteps, endColour);
  chartViewWindow(window);
}
