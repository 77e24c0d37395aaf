#include "layouts/map_check.h"

#include <cstdint>
#include <vector>

#include "montage/map_grid.h"

namespace {

// Pixels across a grid square: enough to tell the triangles apart.
constexpr int squarePixels = 4;

bool drawnPixel(int squareCase, int l, int k) {
  constexpr int w = squarePixels;
  switch (squareCase) {
    case 15: return true;
    case 7: return l + k <= w - 1;
    case 11: return l >= k;
    case 13: return l < k;
    case 14: return l + k >= w - 1;
    default: return false;
  }
}

// The pixels of the picture with a blank frame around it, so that everything
// outside the map is one connected background.
struct Picture {
  int width, height;
  std::vector<std::uint8_t> drawn;
  std::uint8_t& at(int x, int y) { return drawn[static_cast<std::size_t>(y) * width + x]; }
};

// Flood fill from (x, y) over pixels equal to what, marking them 2 (drawn) or
// 3 (background); whether any of them lies inside the head.
bool fill(Picture& p, int x, int y, std::uint8_t what, bool diagonals, const HeadOutline& head) {
  const std::uint8_t seen = what == 1 ? 2 : 3;
  std::vector<std::pair<int, int>> stack{{x, y}};
  p.at(x, y) = seen;
  bool inHead = false;
  while (!stack.empty()) {
    const auto [cx, cy] = stack.back();
    stack.pop_back();
    inHead = inHead || head.contains(double(cx - 1) / squarePixels, double(cy - 1) / squarePixels);
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if ((dx == 0 && dy == 0) || (!diagonals && dx != 0 && dy != 0)) continue;
        const int nx = cx + dx, ny = cy + dy;
        if (nx < 0 || ny < 0 || nx >= p.width || ny >= p.height || p.at(nx, ny) != what) continue;
        p.at(nx, ny) = seen;
        stack.emplace_back(nx, ny);
      }
    }
  }
  return inHead;
}

}  // namespace

MapShape checkMapShape(const Montage& montage, const HeadOutline& head) {
  const int columns = montage.gridColumns, rows = montage.gridRows;
  if (columns < 2 || rows < 2 || columns * rows > maxGridNodes) return MapShape::badGrid;
  const int nodes = columns * rows;
  std::vector<float> values(static_cast<std::size_t>(nodes));
  std::vector<std::int16_t> marks(static_cast<std::size_t>(nodes));
  const std::vector<float> map(static_cast<std::size_t>(montage.channelCount > 0 ? montage.channelCount : 0), 1.0f);
  MapGrid grid{values.data(), marks.data()};
  placeChannels(grid, map.data(), montage);
  const std::vector<std::int16_t> placed = marks;
  bridgeGaps(grid, montage);
  fillFromDiagonals(grid, montage);
  fillFromNeighbours(grid, montage);
  extrapolateCorners(grid, montage);

  auto mark = [&](int c, int r) { return marks[static_cast<std::size_t>(r * columns + c)] != 0 ? 1 : 0; };
  Picture picture{(columns - 1) * squarePixels + 2, (rows - 1) * squarePixels + 2, {}};
  picture.drawn.assign(static_cast<std::size_t>(picture.width) * picture.height, 0);
  std::vector<bool> inDrawnSquare(static_cast<std::size_t>(nodes), false);
  for (int i = 0; i + 1 < columns; ++i) {
    for (int j = 0; j + 1 < rows; ++j) {
      const int squareCase = mark(i, j) + 2 * mark(i + 1, j) + 4 * mark(i, j + 1) + 8 * mark(i + 1, j + 1);
      if (squareCase != 7 && squareCase != 11 && squareCase != 13 && squareCase != 14 && squareCase != 15) continue;
      for (const auto& [c, r] : {std::pair{i, j}, {i + 1, j}, {i, j + 1}, {i + 1, j + 1}}) {
        if (mark(c, r)) inDrawnSquare[static_cast<std::size_t>(r * columns + c)] = true;
      }
      for (int k = 0; k < squarePixels; ++k) {
        for (int l = 0; l < squarePixels; ++l) {
          if (drawnPixel(squareCase, l, k)) {
            picture.at(1 + i * squarePixels + l, 1 + j * squarePixels + k) = 1;
          }
        }
      }
    }
  }
  for (int n = 0; n < nodes; ++n) {
    if (placed[static_cast<std::size_t>(n)] && !inDrawnSquare[static_cast<std::size_t>(n)] &&
        head.contains(n % columns, n / columns)) {
      return MapShape::lostElectrode;
    }
  }
  // One piece inside the head: the drawn pixels that touch, also across a
  // corner.  Pieces wholly outside the head may stand apart.
  int piecesInHead = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (picture.at(x, y) != 1) continue;
      if (fill(picture, x, y, 1, true, head) && ++piecesInHead > 1) return MapShape::detached;
    }
  }
  if (piecesInHead == 0) return MapShape::detached;
  // No hole: all the background reaches the frame without crossing a corner.
  fill(picture, 0, 0, 0, false, head);
  for (const std::uint8_t p : picture.drawn) {
    if (p == 0) return MapShape::hole;
  }
  return MapShape::whole;
}
