// placeChannels through renderMap on arbitrary montages and maps, directly and
// through drawMap in a chart window: nothing is read or written outside the
// grid, the map or the plot area, and the end colour is left selected.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_bytes.h"
#include "fuzz/harness.h"
#include "montage/map_render.h"

namespace {
std::uint8_t before[graphicsHeight][graphicsWidth];

// Whether every pixel outside the area is as it was before, row by row: the
// rows above and below whole, of the others the parts left and right of the
// area.  Not pixel by pixel: each traced comparison would cost a call.
bool sameOutside(const PlotAreaPixels& area) {
  const std::uint8_t(&now)[graphicsHeight][graphicsWidth] = framebuffer().pixels;
  for (int y = 0; y < graphicsHeight; ++y) {
    if (y < area.top || y > area.bottom || area.left > area.right) {
      if (std::memcmp(now[y], before[y], graphicsWidth) != 0) return false;
      continue;
    }
    const int left = std::clamp(area.left, 0, graphicsWidth), right = std::clamp(area.right + 1, 0, graphicsWidth);
    if (std::memcmp(now[y], before[y], std::size_t(left)) != 0 ||
        std::memcmp(now[y] + right, before[y] + right, std::size_t(graphicsWidth - right)) != 0)
      return false;
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  harnessInitialise();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  harnessReset("C=" + harnessDirectory());
  FuzzBytes in{data, size};
  const std::uint8_t how = in.byte();
  Montage montage = fuzzMontageGrid(in);
  const int colourSteps = in.byte() % 2 ? in.int16() : 7;
  montage.channelCount = in.int16();
  fuzzAssignment(in, montage);
  const int endColour = in.byte();
  const float gain = in.real();
  std::vector<float> map(static_cast<std::size_t>(std::max<int>(montage.channelCount, 0)));
  for (float& value : map) value = in.real();

  chartStart(graphicsMode);
  if (how & 1) {
    // Where the viewer draws its maps, in windows of any place and plot area.
    const int x1 = in.byte() * (graphicsWidth - 1) / 255, y1 = in.byte() * (graphicsHeight - 1) / 255;
    const int x2 = x1 + in.byte() * (graphicsWidth - 1 - x1) / 255, y2 = y1 + in.byte() * (graphicsHeight - 1 - y1) / 255;
    chartDefineWindow(x1, y1, x2, y2, 2);
    chartSetPlotArea(2, in.byte() / 600.0, in.byte() / 600.0, in.byte() / 600.0, in.byte() / 600.0);
    const PlotAreaPixels area = chartPlotAreaPixels();
    std::memcpy(before, framebuffer().pixels, sizeof before);
    drawMap(map.data(), montage, gain, colourSteps, endColour);
    const Viewport& view = framebuffer().viewport;
    if (view.left != std::max(x1, 0) || view.top != std::max(y1, 0)) std::abort();
    if (!sameOutside(area)) std::abort();
  } else {
    const int xOffset = in.int16(), yOffset = in.int16();
    int spacing = in.byte() % 49;
    // A grid of many squares at a wide spacing is correct but slow: a megapixel will do.
    if (montage.gridColumns >= 2 && montage.gridRows >= 2) {
      const double squares = double(montage.gridColumns - 1) * double(montage.gridRows - 1);
      spacing = std::min(spacing, static_cast<int>(std::sqrt(double(1 << 20) / squares)));
    }
    renderMap(map.data(), montage, xOffset, yOffset, spacing, gain, colourSteps, endColour);
  }
  if (screenColour() != (endColour & 15)) std::abort();
  chartEnd();
  return 0;
}
