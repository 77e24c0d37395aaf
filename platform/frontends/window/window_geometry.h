#pragma once
// Where the PC picture goes in the window: scaled by a whole number where the
// window has room, so that every PC pixel becomes an equal square of window
// pixels; shrunk to fit, keeping its proportions, where it has not.  Centred,
// the rest black.

struct PictureFit {
  double scale;       // window pixels per PC pixel: a whole number from 1 up, or below 1
  int x, y;           // top-left corner in the window
  int width, height;  // the scaled picture
};

// The largest whole scale at which the picture fits the output; in an output
// smaller than the picture, the largest scale below 1 that shows all of it.
PictureFit windowFitPicture(int outputWidth, int outputHeight, int pictureWidth, int pictureHeight);

// The scale a new window opens at: 2 where the usable desktop has room for
// the picture twice its size, else 1.
int windowInitialScale(int usableWidth, int usableHeight, int pictureWidth, int pictureHeight);
