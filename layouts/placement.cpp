#include "layouts/placement.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "layouts/map_check.h"
#include "montage/montage.h"

// The placement is a small constraint search.  Each point may only go to one
// of the (up to) four nodes of the grid cell it lies in, and only to those
// closer than a node spacing.  Keeping the order across means: of the points
// in one column of cells, those right of a point that takes its cell's right
// column take it too, and those left of a point that takes the left column
// take that; the same holds down.  Together with one point a node and a point
// in every row and column, the search assigns the nodes with forward checking;
// the drawn map is checked on every complete assignment.

namespace {

struct Candidate {
  int column = 0, row = 0;
  double distance = 0;
};

class Search {
 public:
  Search(const std::vector<double>& columnsAt, const std::vector<double>& rowsAt, const std::vector<bool>& inHead,
         const HeadOutline& head, int side)
      : x_(columnsAt), y_(rowsAt), inHead_(inHead), head_(head), side_(side), n_(static_cast<int>(x_.size())) {}

  // False when the points cannot be placed, or the search ran out of steps.
  bool run(std::vector<int>& nodes) {
    if (!prepare()) return false;
    if (!solve()) return false;
    nodes.resize(static_cast<std::size_t>(n_));
    for (int i = 0; i < n_; ++i) {
      const Candidate& c = candidates_[i][static_cast<std::size_t>(std::countr_zero(mask_[i]))];
      nodes[static_cast<std::size_t>(i)] = c.row * side_ + c.column;
    }
    return true;
  }

 private:
  static constexpr long stepBudget = 3000;
  static constexpr int leafBudget = 4;

  const std::vector<double>& x_;
  const std::vector<double>& y_;
  const std::vector<bool>& inHead_;
  HeadOutline head_;
  int side_, n_;
  std::vector<std::array<Candidate, 4>> candidates_;
  std::vector<int> candidateCount_;
  std::vector<std::uint8_t> mask_;
  std::vector<bool> assigned_;
  std::vector<int> cellColumn_, cellRow_;                    // the cell a point lies in
  std::vector<std::vector<int>> columnGroup_, rowGroup_;     // points of the same cell column / row
  std::vector<std::vector<std::pair<int, int>>> nodeUsers_;  // node -> (point, candidate)
  std::vector<int> columnSupport_, rowSupport_;
  int lowColumn_ = 0, highColumn_ = -1, lowRow_ = 0, highRow_ = -1;  // rows and columns that must be used
  std::vector<std::pair<int, std::uint8_t>> trail_;
  long steps_ = 0;
  int leaves_ = 0;

  std::uint8_t columnBits(int i, int column) const {
    std::uint8_t bits = 0;
    for (int k = 0; k < candidateCount_[i]; ++k) {
      if (candidates_[i][k].column == column) bits |= static_cast<std::uint8_t>(1u << k);
    }
    return bits;
  }
  std::uint8_t rowBits(int i, int row) const {
    std::uint8_t bits = 0;
    for (int k = 0; k < candidateCount_[i]; ++k) {
      if (candidates_[i][k].row == row) bits |= static_cast<std::uint8_t>(1u << k);
    }
    return bits;
  }

  bool prepare() {
    candidates_.resize(static_cast<std::size_t>(n_));
    candidateCount_.assign(static_cast<std::size_t>(n_), 0);
    mask_.assign(static_cast<std::size_t>(n_), 0);
    assigned_.assign(static_cast<std::size_t>(n_), false);
    cellColumn_.resize(static_cast<std::size_t>(n_));
    cellRow_.resize(static_cast<std::size_t>(n_));
    nodeUsers_.assign(static_cast<std::size_t>(side_ * side_), {});
    for (int i = 0; i < n_; ++i) {
      if (!(x_[i] > -1.0 && x_[i] < side_ && y_[i] > -1.0 && y_[i] < side_)) return false;
      cellColumn_[i] = static_cast<int>(std::floor(x_[i]));
      cellRow_[i] = static_cast<int>(std::floor(y_[i]));
      std::array<Candidate, 4> found{};
      int count = 0;
      for (int dr = 0; dr <= 1; ++dr) {
        for (int dc = 0; dc <= 1; ++dc) {
          const int c = cellColumn_[i] + dc, r = cellRow_[i] + dr;
          if (c < 0 || r < 0 || c >= side_ || r >= side_) continue;
          const double d = std::hypot(c - x_[i], r - y_[i]);
          if (d < 1.0 - 1e-9) found[static_cast<std::size_t>(count++)] = {c, r, d};
        }
      }
      if (count == 0) return false;
      // Nearest first.  At most four, so an insertion sort: std::sort's
      // unrolled first pass makes the compiler warn about this small array.
      for (int k = 1; k < count; ++k) {
        for (int m = k; m > 0 && found[m].distance < found[m - 1].distance; --m) std::swap(found[m], found[m - 1]);
      }
      candidates_[i] = found;
      candidateCount_[i] = count;
      mask_[i] = static_cast<std::uint8_t>((1u << count) - 1);
      for (int k = 0; k < count; ++k) nodeUsers_[found[k].row * side_ + found[k].column].push_back({i, k});
    }
    auto group = [&](const std::vector<int>& cell, const std::vector<double>& at) {
      std::vector<std::vector<int>> groups(static_cast<std::size_t>(n_));
      std::vector<int> order(static_cast<std::size_t>(n_));
      for (int i = 0; i < n_; ++i) order[i] = i;
      std::sort(order.begin(), order.end(), [&](int a, int b) { return cell[a] != cell[b] ? cell[a] < cell[b] : at[a] < at[b]; });
      for (std::size_t start = 0; start < order.size();) {
        std::size_t end = start;
        while (end < order.size() && cell[order[end]] == cell[order[start]]) ++end;
        const std::vector<int> members(order.begin() + start, order.begin() + end);
        for (const int m : members) groups[m] = members;
        start = end;
      }
      return groups;
    };
    columnGroup_ = group(cellColumn_, x_);
    rowGroup_ = group(cellRow_, y_);

    lowColumn_ = lowRow_ = side_;
    highColumn_ = highRow_ = -1;
    columnSupport_.assign(static_cast<std::size_t>(side_), 0);
    rowSupport_.assign(static_cast<std::size_t>(side_), 0);
    for (int i = 0; i < n_; ++i) {
      int minC = side_, maxC = -1, minR = side_, maxR = -1;
      for (int k = 0; k < candidateCount_[i]; ++k) {
        minC = std::min(minC, candidates_[i][k].column);
        maxC = std::max(maxC, candidates_[i][k].column);
        minR = std::min(minR, candidates_[i][k].row);
        maxR = std::max(maxR, candidates_[i][k].row);
      }
      if (inHead_[i]) {
        lowColumn_ = std::min(lowColumn_, maxC);
        highColumn_ = std::max(highColumn_, minC);
        lowRow_ = std::min(lowRow_, maxR);
        highRow_ = std::max(highRow_, minR);
      }
      supportChange(i, 0, mask_[i]);
    }
    for (int c = lowColumn_; c <= highColumn_; ++c) {
      if (columnSupport_[c] == 0) return false;
    }
    for (int r = lowRow_; r <= highRow_; ++r) {
      if (rowSupport_[r] == 0) return false;
    }
    return true;
  }

  // Keeps the counts of points that can still reach each row and column; false
  // when a row or column that must be used can no longer be.
  bool supportChange(int i, std::uint8_t from, std::uint8_t to) {
    bool alive = true;
    auto each = [&](auto bitsOf, std::vector<int>& support, int low, int high, auto lineOf) {
      for (int k = 0; k < candidateCount_[i]; ++k) {
        const int line = lineOf(candidates_[i][k]);
        const std::uint8_t bits = bitsOf(i, line);
        if (std::countr_zero(bits) != k) continue;  // each line once
        const bool before = (from & bits) != 0, after = (to & bits) != 0;
        if (before == after) continue;
        support[line] += after ? 1 : -1;
        if (support[line] == 0 && line >= low && line <= high) alive = false;
      }
    };
    each([this](int p, int c) { return columnBits(p, c); }, columnSupport_, lowColumn_, highColumn_,
         [](const Candidate& c) { return c.column; });
    each([this](int p, int r) { return rowBits(p, r); }, rowSupport_, lowRow_, highRow_,
         [](const Candidate& c) { return c.row; });
    return alive;
  }

  bool setMask(int i, std::uint8_t to) {
    if (to == mask_[i]) return true;
    trail_.push_back({i, mask_[i]});
    const std::uint8_t from = mask_[i];
    mask_[i] = to;
    const bool alive = supportChange(i, from, to);
    return alive && to != 0;
  }

  void undo(std::size_t mark) {
    while (trail_.size() > mark) {
      const auto [i, old] = trail_.back();
      trail_.pop_back();
      supportChange(i, mask_[i], old);
      mask_[i] = old;
    }
  }

  // The consequences of giving point i its candidate k.
  bool propagate(int i, int k) {
    const Candidate& chosen = candidates_[i][k];
    for (const auto& [j, b] : nodeUsers_[chosen.row * side_ + chosen.column]) {
      if (j != i && !assigned_[j] && !setMask(j, static_cast<std::uint8_t>(mask_[j] & ~(1u << b)))) return false;
    }
    const bool right = chosen.column > cellColumn_[i];
    for (const int j : columnGroup_[i]) {
      if (j == i || assigned_[j]) continue;
      if (right && x_[j] > x_[i] + orderTolerance) {
        if (!setMask(j, mask_[j] & columnBits(j, cellColumn_[j] + 1))) return false;
      } else if (!right && x_[j] < x_[i] - orderTolerance) {
        if (!setMask(j, mask_[j] & columnBits(j, cellColumn_[j]))) return false;
      }
    }
    const bool lower = chosen.row > cellRow_[i];
    for (const int j : rowGroup_[i]) {
      if (j == i || assigned_[j]) continue;
      if (lower && y_[j] > y_[i] + orderTolerance) {
        if (!setMask(j, mask_[j] & rowBits(j, cellRow_[j] + 1))) return false;
      } else if (!lower && y_[j] < y_[i] - orderTolerance) {
        if (!setMask(j, mask_[j] & rowBits(j, cellRow_[j]))) return false;
      }
    }
    return true;
  }

  bool complete() {
    std::vector<int> nodes(static_cast<std::size_t>(n_));
    std::vector<bool> columnUsed(static_cast<std::size_t>(side_)), rowUsed(static_cast<std::size_t>(side_));
    int minC = side_, maxC = -1, minR = side_, maxR = -1;
    Montage montage;
    montage.channelCount = static_cast<std::int16_t>(n_);
    montage.electrodeCount = montage.channelCount;
    montage.referenceCell = -1;
    montage.gridColumns = montage.gridRows = static_cast<std::int16_t>(side_);
    for (int i = 0; i < n_; ++i) {
      const Candidate& c = candidates_[i][static_cast<std::size_t>(std::countr_zero(mask_[i]))];
      columnUsed[c.column] = rowUsed[c.row] = true;
      if (inHead_[i]) {
        minC = std::min(minC, c.column);
        maxC = std::max(maxC, c.column);
        minR = std::min(minR, c.row);
        maxR = std::max(maxR, c.row);
      }
      montage.assignment.push_back(static_cast<std::int16_t>(c.row * side_ + c.column));
    }
    for (int c = minC; c <= maxC; ++c) {
      if (!columnUsed[c]) return false;
    }
    for (int r = minR; r <= maxR; ++r) {
      if (!rowUsed[r]) return false;
    }
    montageFindUsedChannels(montage);
    return checkMapShape(montage, head_) == MapShape::whole;
  }

  bool solve() {
    if (++steps_ > stepBudget || leaves_ > leafBudget) return false;
    int best = -1, bestCount = 5;
    for (int i = 0; i < n_; ++i) {
      if (assigned_[i]) continue;
      const int count = std::popcount(mask_[i]);
      if (count < bestCount) {
        best = i;
        bestCount = count;
        if (count <= 1) break;
      }
    }
    if (best < 0) {
      ++leaves_;
      return complete();
    }
    if (bestCount == 0) return false;
    assigned_[best] = true;
    const std::uint8_t domain = mask_[best];
    for (int k = 0; k < candidateCount_[best]; ++k) {
      if (!(domain & (1u << k))) continue;
      const std::size_t mark = trail_.size();
      if (setMask(best, static_cast<std::uint8_t>(1u << k)) && propagate(best, k) && solve()) return true;
      undo(mark);
      if (steps_ > stepBudget || leaves_ > leafBudget) break;
    }
    assigned_[best] = false;
    return false;
  }
};

}  // namespace

PlanePoint projectPosition(const ElectrodePosition& p) {
  const double across = std::hypot(p.x, p.y);
  const double fromVertex = std::atan2(across, p.z);
  if (across == 0.0) return {0.0, 0.0};
  return {fromVertex * p.x / across, fromVertex * p.y / across};
}

HeadOutline headOutlineOf(const GridPlacement& placement, const std::vector<PlanePoint>& points) {
  HeadOutline head{placement.offsetX, placement.offsetY, placement.scale * headRadius};
  for (const PlanePoint& p : points) {
    if (std::hypot(p.x, p.y) <= headRadius) return head;
  }
  return {};
}

double movedBy(const GridPlacement& placement, const PlanePoint& point, int node) {
  const int column = node % placement.gridSide, row = node / placement.gridSide;
  return std::hypot(column - (placement.scale * point.x + placement.offsetX),
                    row - (placement.offsetY - placement.scale * point.y));
}

std::optional<GridPlacement> placeOnGrid(const std::vector<PlanePoint>& allPoints, int gridSide) {
  // Two names for one place (the old and new names of the temporal
  // electrodes) are one electrode: the later ones share the first one's node.
  std::vector<PlanePoint> points;
  std::vector<int> placeOf;
  for (const PlanePoint& p : allPoints) {
    std::size_t k = 0;
    while (k < points.size() && std::hypot(points[k].x - p.x, points[k].y - p.y) > samePlace) ++k;
    if (k == points.size()) points.push_back(p);
    placeOf.push_back(static_cast<int>(k));
  }
  auto spread = [&](GridPlacement placement) {
    std::vector<int> distinct = std::move(placement.nodes);
    for (const int k : placeOf) placement.nodes.push_back(distinct[static_cast<std::size_t>(k)]);
    return placement;
  };
  const int n = static_cast<int>(points.size());
  if (n == 0 || n > maxGridSide * maxGridSide) return std::nullopt;
  double minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
  for (const PlanePoint& p : points) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  const double extent = std::max(maxX - minX, maxY - minY);
  int first = 2;
  while (first * first < n) ++first;
  const int last = gridSide ? gridSide : maxGridSide;
  if (gridSide) first = gridSide;
  std::vector<double> columnsAt(static_cast<std::size_t>(n)), rowsAt(static_cast<std::size_t>(n));
  std::vector<bool> inHead(static_cast<std::size_t>(n));
  auto tryPlacement = [&](int side, double scale, double shiftX, double shiftY) -> std::optional<GridPlacement> {
    GridPlacement placement;
    placement.gridSide = side;
    placement.scale = scale;
    placement.offsetX = (side - 1) / 2.0 - scale * (minX + maxX) / 2.0 + shiftX;
    placement.offsetY = (side - 1) / 2.0 + scale * (minY + maxY) / 2.0 + shiftY;
    for (int i = 0; i < n; ++i) {
      columnsAt[i] = scale * points[i].x + placement.offsetX;
      rowsAt[i] = placement.offsetY - scale * points[i].y;
    }
    const HeadOutline head = headOutlineOf(placement, points);
    for (int i = 0; i < n; ++i) inHead[i] = head.contains(columnsAt[i], rowsAt[i]);
    Search search(columnsAt, rowsAt, inHead, head, side);
    if (!search.run(placement.nodes)) return std::nullopt;
    return spread(std::move(placement));
  };
  auto usable = [&](int side) { return side * side >= n && side * side <= maxGridNodes; };
  for (int side = first; side <= last; ++side) {
    if (!usable(side)) continue;
    // From the largest scale that keeps every point within reach of the grid
    // down to where the points crowd together.
    for (int step = 0; step <= 12; ++step) {
      const double scale = extent > 0 ? (side - 1 + 0.8) / extent * (1.0 - 0.04 * step) : 1.0;
      for (const double shiftX : {0.0, 0.5}) {
        for (const double shiftY : {0.0, 0.5}) {
          if (auto placed = tryPlacement(side, scale, shiftX, shiftY)) return placed;
        }
      }
    }
  }
  // Electrodes in strips one electrode wide (part of a layout, its strips'
  // other halves left out) are drawn only where the strip happens to zigzag
  // across the nodes so that the interpolation fills squares beside it; that
  // depends on where the grid falls.  Only when the search above finds
  // nothing, so whatever it places stays as it is: the grid shifted in tenths
  // of a node and the scale in finer steps, on the smaller grids.  Strips one
  // electrode wide come from parts of the layouts of up to 256 electrodes; a
  // denser set the search above cannot place (all 343 of the 10-5 system)
  // fails here too, after four times as long.
  constexpr int mostForFineSearch = 256;
  if (n > mostForFineSearch) return std::nullopt;
  const int wideLast = std::min(last, 2 * first);
  for (int side = first; side <= wideLast; ++side) {
    if (!usable(side)) continue;
    for (int step = 0; step <= 24; ++step) {
      const double scale = extent > 0 ? (side - 1 + 0.8) / extent * (1.0 - 0.02 * step) : 1.0;
      for (int tenthX = 0; tenthX < 10; ++tenthX) {
        for (int tenthY = 0; tenthY < 10; ++tenthY) {
          if (auto placed = tryPlacement(side, scale, 0.1 * tenthX, 0.1 * tenthY)) return placed;
        }
      }
    }
  }
  return std::nullopt;
}
