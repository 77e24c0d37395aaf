#pragma once
// Where the PC picture goes in the window: scaled by a whole number so that
// every PC pixel becomes an equal square of window pixels, centred, the rest
// black.

struct PictureFit {
  int scale;
  int x, y;           // top-left corner in the window; negative when the window is too small
  int width, height;  // the scaled picture
};

// The largest whole scale at which the picture fits the output, at least 1.
PictureFit windowFitPicture(int outputWidth, int outputHeight, int pictureWidth, int pictureHeight);

// The scale a new window opens at: 2 where the usable desktop has room for
// the picture twice its size, else 1.
int windowInitialScale(int usableWidth, int usableHeight, int pictureWidth, int pictureHeight);
