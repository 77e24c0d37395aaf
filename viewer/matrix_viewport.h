#pragma once
// What window 1 shows of a matrix of more frames than it has pixels: the
// overview, where each pixel is the mean of a block of b x b pairs, and the
// zoomed views about a pair, down to one pixel a pair.  Pure functions of
// the frame count and the keys, so that every move can be checked without a
// screen.
#include "matrix/block_means.h"

// The screen's side in pixels, and the side of a zoomed view in blocks.
inline constexpr int viewportScreenSide = 480;
inline constexpr int viewportZoomSide = 400;

struct MatrixViewport {
  int frames = 0;  // F: frames of each file, the matrix is F x F pairs
  int level = 0;   // 0: the overview; each level halves the block
  MatrixBlockGrid grid;
  int column = 0, row = 0;  // the cross-hair's block in the grid, row 0 at the bottom
  // The pair the zoom keys keep under the cross-hair: the one the view was
  // made about, or after a move the first pair of the block moved to.
  int focusColumn = 0, focusRow = 0;
};

// b of the overview beyond 480 frames: ceil(F / 400), so that it is no wider
// than a zoomed view; 1 up to 480.
int viewportOverviewBlock(int frames);
// b at a zoom level: the overview's halved `level` times, never below 1.
int viewportLevelBlock(int frames, int level);
// The level at which b is 1.
int viewportDeepestLevel(int frames);

// The overview with the cross-hair on the block of pair (column, row).
MatrixViewport viewportOverview(int frames, int pairColumn = 0, int pairRow = 0);
// The view of `level` about pair (column, row): 400 b frames each way around
// it (all F when they are fewer), moved inside the matrix where it would
// leave it and started at a multiple of b, so that its blocks are those of
// the whole matrix (fewer frames where it ends with the matrix); the
// cross-hair on the pair's block.  Level 0 is the overview.
MatrixViewport viewportAt(int frames, int level, int pairColumn, int pairRow);

// The first pair of the block under the cross-hair, and the frames the block
// covers along each side (first .. last, both included).
struct ViewportPair {
  int column, row;          // frame of file 1, frame of file 2
  int lastColumn, lastRow;  // of the block
};
ViewportPair viewportPairUnder(const MatrixViewport& view);

// The views the keys lead to.  Zooming keeps the focus pair under the cross-hair;
// PgUp at b = 1 and PgDn on the overview leave the view as it is.
MatrixViewport viewportZoomIn(const MatrixViewport& view);
MatrixViewport viewportZoomOut(const MatrixViewport& view);
MatrixViewport viewportHome(const MatrixViewport& view);
// The cross-hair `steps` blocks across (dx) and up (dy).  At the edge of a
// zoomed view that does not reach the matrix's edge, the view moves half its
// width that way and the cross-hair goes to the pair the move aimed at; at
// the matrix's edge the cross-hair stops there.
MatrixViewport viewportMove(const MatrixViewport& view, int dx, int dy, int steps);

// Whether two views show the same blocks (a move that needs no new drawing).
bool viewportSameGrid(const MatrixViewport& a, const MatrixViewport& b);

// Frames between the ticks of an axis over blocks of b frames: the least of
// 1, 2, 5 x 10^k that puts ticks at least 8 pixels apart.
int viewportTickSpacing(int block);
// The same for any unit: the least of 1, 2, 5 x 10^k (k of any sign) at
// least 8 pixels of `perPixel` units.
double viewportTickStep(double perPixel);
