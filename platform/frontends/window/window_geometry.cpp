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
  PictureFit fit{};
  const int whole = std::min(outputWidth / pictureWidth, outputHeight / pictureHeight);
  if (whole >= 1) {
    const int scale = std::min(whole, largestScale);
    fit.scale = scale;
    fit.width = pictureWidth * scale;
    fit.height = pictureHeight * scale;
  } else {
    // The side that is shorter in proportion sets the size; the other follows,
    // rounded down so that the picture never overlaps the window's edge.
    const long long widthRatio = static_cast<long long>(outputWidth) * pictureHeight;
    const long long heightRatio = static_cast<long long>(outputHeight) * pictureWidth;
    if (widthRatio <= heightRatio) {
      fit.width = outputWidth;
      fit.height = static_cast<int>(widthRatio / pictureWidth);
      fit.scale = static_cast<double>(outputWidth) / pictureWidth;
    } else {
      fit.height = outputHeight;
      fit.width = static_cast<int>(heightRatio / pictureHeight);
      fit.scale = static_cast<double>(outputHeight) / pictureHeight;
    }
  }
  fit.x = (outputWidth - fit.width) / 2;
  fit.y = (outputHeight - fit.height) / 2;
  return fit;
}

int windowInitialScale(int usableWidth, int usableHeight, int pictureWidth, int pictureHeight) {
  return usableWidth >= 2 * pictureWidth && usableHeight >= 2 * pictureHeight ? 2 : 1;
}
