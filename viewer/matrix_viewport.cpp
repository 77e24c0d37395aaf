#include "viewer/matrix_viewport.h"

#include <algorithm>

namespace {
int ceilDiv(int a, int b) { return a / b + (a % b != 0); }

// The first frame of a span of `span` frames about `pair`, kept inside 0..F.
int spanStart(int frames, int span, int pair) { return std::clamp(pair - span / 2, 0, frames - span); }

// One axis of a move: the block index and the grid's first frame after
// `delta` blocks from `index`.
void moveAlong(int frames, int span, int block, int& first, int& index, int delta) {
  const int blocks = ceilDiv(span, block);
  const int wanted = index + delta;
  if (wanted >= 0 && wanted < blocks) {
    index = wanted;
    return;
  }
  const int target = std::clamp(first + wanted * block, 0, frames - 1);
  const int moved = std::clamp(first + (wanted < 0 ? -span / 2 : span / 2), 0, frames - span);
  first = span < frames ? moved : first;
  index = std::clamp((target - first) / block, 0, blocks - 1);
}
}  // namespace

int viewportOverviewBlock(int frames) { return frames <= viewportScreenSide ? 1 : ceilDiv(frames, viewportScreenSide); }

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
  v.column = std::clamp(pairColumn, 0, frames - 1) / b;
  v.row = std::clamp(pairRow, 0, frames - 1) / b;
  return v;
}

MatrixViewport viewportAt(int frames, int level, int pairColumn, int pairRow) {
  if (level <= 0 || frames < 1) return viewportOverview(frames, pairColumn, pairRow);
  level = std::min(level, viewportDeepestLevel(frames));
  const int b = viewportLevelBlock(frames, level);
  const int span = std::min(viewportZoomSide * b, frames);
  pairColumn = std::clamp(pairColumn, 0, frames - 1);
  pairRow = std::clamp(pairRow, 0, frames - 1);
  MatrixViewport v;
  v.frames = frames;
  v.level = level;
  v.grid = MatrixBlockGrid{spanStart(frames, span, pairColumn), span, spanStart(frames, span, pairRow), span, b};
  v.column = (pairColumn - v.grid.firstColumn) / b;
  v.row = (pairRow - v.grid.firstRow) / b;
  return v;
}

ViewportPair viewportPairUnder(const MatrixViewport& view) {
  const MatrixBlockGrid& g = view.grid;
  const int column = g.firstColumn + view.column * g.block, row = g.firstRow + view.row * g.block;
  return {column, row, std::min(column + g.block, g.firstColumn + g.columns) - 1,
          std::min(row + g.block, g.firstRow + g.rows) - 1};
}

MatrixViewport viewportZoomIn(const MatrixViewport& view) {
  if (view.grid.block <= 1) return view;
  const ViewportPair p = viewportPairUnder(view);
  return viewportAt(view.frames, view.level + 1, p.column, p.row);
}

MatrixViewport viewportZoomOut(const MatrixViewport& view) {
  if (view.level == 0) return view;
  const ViewportPair p = viewportPairUnder(view);
  return viewportAt(view.frames, view.level - 1, p.column, p.row);
}

MatrixViewport viewportHome(const MatrixViewport& view) {
  const ViewportPair p = viewportPairUnder(view);
  return viewportOverview(view.frames, p.column, p.row);
}

MatrixViewport viewportMove(const MatrixViewport& view, int dx, int dy, int steps) {
  MatrixViewport v = view;
  if (dx != 0) moveAlong(v.frames, v.grid.columns, v.grid.block, v.grid.firstColumn, v.column, dx * steps);
  if (dy != 0) moveAlong(v.frames, v.grid.rows, v.grid.block, v.grid.firstRow, v.row, dy * steps);
  return v;
}

bool viewportSameGrid(const MatrixViewport& a, const MatrixViewport& b) {
  return a.grid.firstColumn == b.grid.firstColumn && a.grid.columns == b.grid.columns &&
         a.grid.firstRow == b.grid.firstRow && a.grid.rows == b.grid.rows && a.grid.block == b.grid.block;
}

int viewportTickSpacing(int block) {
  for (int decade = 1;; decade *= 10)
    for (const int step : {1, 2, 5})
      if (step * decade >= 8 * block) return step * decade;
}
