#include "platform/frontends/window/window_geometry.h"

#include <algorithm>

namespace {
// Far beyond any display; keeps the products below int's range.
constexpr int largestScale = 1024;
}  // namespace

PictureFit windowFitPicture(int outputWidth, int outputHeight, int pictureWidth, int pictureHeight) {
  pictureWidth = std::max(pictureWidth, 1);
  pictureHeight = std::max(pictureHeight, 1);
  outputWidth = std::max(outputWidth, 0);
  outputHeight = std::max(outputHeight, 0);
  const int scale = std::clamp(std::min(outputWidth / pictureWidth, outputHeight / pictureHeight), 1, largestScale);
  PictureFit fit{};
  fit.scale = scale;
  fit.width = pictureWidth * scale;
  fit.height = pictureHeight * scale;
  // Halving the signed difference keeps a too-small window centred on the picture.
  fit.x = (outputWidth - fit.width) / 2;
  fit.y = (outputHeight - fit.height) / 2;
  return fit;
}

int windowInitialScale(int usableWidth, int usableHeight, int pictureWidth, int pictureHeight) {
  return usableWidth >= 2 * pictureWidth && usableHeight >= 2 * pictureHeight ? 2 : 1;
}
