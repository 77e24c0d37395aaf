#include "platform/frontends/window/window_geometry.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowGeometry, PictureScalesByWholeNumbersOrShrinksWholeAndIsCentred) {
  struct Case {
    int outputWidth, outputHeight, pictureWidth, pictureHeight;
    PictureFit expected;
  };
  const Case cases[] = {
      {640, 480, 640, 480, {1, 0, 0, 640, 480}},
      {1280, 960, 640, 480, {2, 0, 0, 1280, 960}},
      // The text picture in a window made for graphics: black bands above and below.
      {1280, 960, 640, 400, {2, 0, 80, 1280, 800}},
      // Just short of the next scale: the picture stays at the smaller one.
      {1279, 960, 640, 480, {1, 319, 240, 640, 480}},
      // A wide full screen: bands left and right, odd remainders rounded down.
      {1921, 1080, 640, 480, {2, 320, 60, 1280, 960}},
      {3840, 2160, 640, 400, {5, 320, 80, 3200, 2000}},
      // Smaller than the picture: all of it, shrunk in proportion, never cut off.
      {320, 240, 640, 480, {0.5, 0, 0, 320, 240}},
      {600, 400, 640, 480, {400.0 / 480, 33, 0, 533, 400}},
      {320, 400, 640, 400, {0.5, 0, 100, 320, 200}},
      {639, 480, 640, 480, {639.0 / 640, 0, 0, 639, 479}},
      {639, 2000, 640, 400, {639.0 / 640, 0, 800, 639, 399}},
      {1, 1, 640, 480, {1.0 / 640, 0, 0, 1, 0}},
      {0, 0, 640, 480, {0, 0, 0, 0, 0}},
      {-5, 100, 640, 480, {0, 0, 50, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.outputWidth << "x" << c.outputHeight << " for " << c.pictureWidth << "x"
                                    << c.pictureHeight);
    const PictureFit fit = windowFitPicture(c.outputWidth, c.outputHeight, c.pictureWidth, c.pictureHeight);
    EXPECT_DOUBLE_EQ(fit.scale, c.expected.scale);
    EXPECT_EQ(fit.x, c.expected.x);
    EXPECT_EQ(fit.y, c.expected.y);
    EXPECT_EQ(fit.width, c.expected.width);
    EXPECT_EQ(fit.height, c.expected.height);
  }
}

TEST(WindowGeometry, WindowOpensTwiceAsLargeOnlyWhereItFits) {
  EXPECT_EQ(windowInitialScale(1600, 1200, 640, 480), 2);
  EXPECT_EQ(windowInitialScale(1280, 960, 640, 480), 2);
  EXPECT_EQ(windowInitialScale(1366, 738, 640, 480), 1);
  EXPECT_EQ(windowInitialScale(1024, 768, 640, 480), 1);
}

}  // namespace
