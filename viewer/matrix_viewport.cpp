#include "viewer/matrix_viewport.h"

#include <algorithm>
#include <cmath>

namespace {
int ceilDiv(int a, int b) { return a / b + (a % b != 0); }

// Zoomed views start at a multiple of their block, so that their blocks are
// those of the whole matrix at that size; the last first frame is the
// multiple at or above F - full, and a view there ends with the matrix.
int lastStart(int frames, int full, int block) { return ceilDiv(frames - full, block) * block; }
// Needs full <= frames, or the clamp's upper bound could fall below 0. With 1921 frames, full 800
// and block 2, a wanted 333 gives 332 and a wanted 5000 gives 1122, where only 799 frames remain.
int startAt(int frames, int full, int block, int wanted) {
  return std::clamp(wanted, 0, lastStart(frames, full, block)) / block * block;
}

// One axis of a move: the block index, the grid's first frame and its frames
// after `delta` blocks from `index`.  full: the frames a view of this level
// spans where the matrix leaves room.
void moveAlong(int frames, int full, int block, int& first, int& span, int& index, int delta) {
  const int blocks = ceilDiv(span, block);
  const int wanted = index + delta;
  if (wanted >= 0 && wanted < blocks) {
    index = wanted;
    return;
  }
  // The target is fixed as a frame before `first` changes, so it can be found again in the shifted
  // grid. With block 2, first 0 and 400 blocks, one step right of index 399 aims at frame 800; the
  // grid then starts at 400 and the index becomes 200.
  const int target = std::clamp(first + wanted * block, 0, frames - 1);
  first = startAt(frames, full, block, first + (wanted < 0 ? -full / 2 : full / 2));
  span = std::min(full, frames - first);
  index = std::clamp((target - first) / block, 0, ceilDiv(span, block) - 1);
}
}  // namespace

// At most as wide as a zoomed view, so that the overview leaves the margins
// its tick labels, title and readout need.
int viewportOverviewBlock(int frames) { return frames <= viewportScreenSide ? 1 : ceilDiv(frames, viewportZoomSide); }

// The halving is whole-number division: 1921 frames give blocks 5, 2, 1.
int viewportLevelBlock(int frames, int level) {
  int b = viewportOverviewBlock(frames);
  for (int k = 0; k < level && b > 1; ++k) b /= 2;
  return b;
}

int viewportDeepestLevel(int frames) {
  int level = 0;
  while (viewportLevelBlock(frames, level) > 1) ++level;
  return level;
}

MatrixViewport viewportOverview(int frames, int pairColumn, int pairRow) {
  MatrixViewport v;
  v.frames = frames;
  const int b = viewportOverviewBlock(frames);
  v.grid = MatrixBlockGrid{0, frames, 0, frames, b};
  // The focus keeps the exact pair where column and row keep just its block, so a later zoom still
  // centres on that pair.
  v.focusColumn = std::clamp(pairColumn, 0, frames - 1);
  v.focusRow = std::clamp(pairRow, 0, frames - 1);
  v.column = v.focusColumn / b;
  v.row = v.focusRow / b;
  return v;
}

MatrixViewport viewportAt(int frames, int level, int pairColumn, int pairRow) {
  if (level <= 0 || frames < 1) return viewportOverview(frames, pairColumn, pairRow);
  // Past the deepest level the block would stay 1, and zooming out would take extra steps that
  // change nothing.
  level = std::min(level, viewportDeepestLevel(frames));
  const int b = viewportLevelBlock(frames, level);
  const int full = std::min(viewportZoomSide * b, frames);
  pairColumn = std::clamp(pairColumn, 0, frames - 1);
  pairRow = std::clamp(pairRow, 0, frames - 1);
  MatrixViewport v;
  v.frames = frames;
  v.level = level;
  const int firstColumn = startAt(frames, full, b, pairColumn - full / 2);
  const int firstRow = startAt(frames, full, b, pairRow - full / 2);
  v.grid = MatrixBlockGrid{firstColumn, std::min(full, frames - firstColumn), firstRow,
                           std::min(full, frames - firstRow), b};
  v.column = (pairColumn - v.grid.firstColumn) / b;
  v.row = (pairRow - v.grid.firstRow) / b;
  v.focusColumn = pairColumn;
  v.focusRow = pairRow;
  return v;
}

ViewportPair viewportPairUnder(const MatrixViewport& view) {
  const MatrixBlockGrid& g = view.grid;
  const int column = g.firstColumn + view.column * g.block, row = g.firstRow + view.row * g.block;
  // The last block may be partial: 1921 frames in blocks of 5 leave frame 1920 alone in block 384.
  return {column, row, std::min(column + g.block, g.firstColumn + g.columns) - 1,
          std::min(row + g.block, g.firstRow + g.rows) - 1};
}

MatrixViewport viewportZoomIn(const MatrixViewport& view) {
  // Tests the block, not the level, because up to 480 frames the overview itself already has
  // blocks of 1.
  if (view.grid.block <= 1) return view;
  return viewportAt(view.frames, view.level + 1, view.focusColumn, view.focusRow);
}

MatrixViewport viewportZoomOut(const MatrixViewport& view) {
  if (view.level == 0) return view;
  return viewportAt(view.frames, view.level - 1, view.focusColumn, view.focusRow);
}

MatrixViewport viewportHome(const MatrixViewport& view) {
  return viewportOverview(view.frames, view.focusColumn, view.focusRow);
}

MatrixViewport viewportMove(const MatrixViewport& view, int dx, int dy, int steps) {
  MatrixViewport v = view;
  // On the overview full equals all frames, so the last start is 0 and the grid cannot slide.
  const int full = v.level == 0 ? v.frames : std::min(viewportZoomSide * v.grid.block, v.frames);
  if (dx != 0) moveAlong(v.frames, full, v.grid.block, v.grid.firstColumn, v.grid.columns, v.column, dx * steps);
  if (dy != 0) moveAlong(v.frames, full, v.grid.block, v.grid.firstRow, v.grid.rows, v.row, dy * steps);
  const ViewportPair p = viewportPairUnder(v);
  v.focusColumn = p.column;
  v.focusRow = p.row;
  return v;
}

bool viewportSameGrid(const MatrixViewport& a, const MatrixViewport& b) {
  return a.grid.firstColumn == b.grid.firstColumn && a.grid.columns == b.grid.columns &&
         a.grid.firstRow == b.grid.firstRow && a.grid.rows == b.grid.rows && a.grid.block == b.grid.block;
}

int viewportTickSpacing(int block) { return int(viewportTickStep(double(block))); }

double viewportTickStep(double perPixel) {
  const double least = 8 * perPixel;
  if (!(least > 0) || !std::isfinite(least)) return 1;
  double decade = std::pow(10.0, std::floor(std::log10(least)));
  // Rounding of the power may leave it a hair off: one decade lower covers it.
  if (decade > least) decade /= 10;
  // Steps rise through 1, 2, 5 and then the next decade, so the first that fits is the least: 3
  // units a pixel need 24, and 10 and 20 fail before 50. The tolerance accepts a step that
  // rounding left a hair short.
  for (;; decade *= 10)
    for (const double step : {1.0, 2.0, 5.0})
      if (step * decade >= least * (1 - 1e-12)) return step * decade;
}
