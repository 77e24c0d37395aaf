#include "viewer/matrix_viewport.h"

#include <gtest/gtest.h>

namespace {

struct Expected {
  int level, block, firstColumn, firstRow, span, column, row;
};

void expectView(const MatrixViewport& v, const Expected& e, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(v.level, e.level);
  EXPECT_EQ(v.grid.block, e.block);
  EXPECT_EQ(v.grid.firstColumn, e.firstColumn);
  EXPECT_EQ(v.grid.firstRow, e.firstRow);
  EXPECT_EQ(v.grid.columns, e.span);
  EXPECT_EQ(v.grid.rows, e.span);
  EXPECT_EQ(v.column, e.column);
  EXPECT_EQ(v.row, e.row);
}

TEST(MatrixViewport, BlockSizesAndLevels) {
  const struct {
    int frames, overviewBlock, pixels, deepest;
  } cases[] = {{481, 2, 241, 1}, {800, 2, 400, 1}, {801, 3, 267, 1}, {1000, 3, 334, 1},
               {20000, 50, 400, 5}, {32767, 82, 400, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    EXPECT_EQ(viewportOverviewBlock(c.frames), c.overviewBlock);
    const MatrixViewport v = viewportOverview(c.frames);
    EXPECT_EQ(matrixGridWidth(v.grid), c.pixels);
    EXPECT_EQ(matrixGridHeight(v.grid), c.pixels);
    EXPECT_LE(matrixGridWidth(v.grid), viewportZoomSide);
    EXPECT_EQ(viewportDeepestLevel(c.frames), c.deepest);
    EXPECT_EQ(viewportLevelBlock(c.frames, c.deepest), 1);
  }
  // 50, 25, 12, 6, 3, 1: each level floor(b / 2).
  const int blocks[] = {50, 25, 12, 6, 3, 1, 1};
  for (int level = 0; level < 7; ++level) EXPECT_EQ(viewportLevelBlock(20000, level), blocks[level]) << level;
}

TEST(MatrixViewport, ZoomKeepsThePairUnderTheCrossHairAndStaysInsideTheMatrix) {
  const int f = 20000;
  // The block of pair (10000, 5000) on the overview: 200 x 100.
  const MatrixViewport overview = viewportOverview(f, 10000, 5000);
  expectView(overview, {0, 50, 0, 0, f, 200, 100}, "overview");
  const ViewportPair p = viewportPairUnder(overview);
  EXPECT_EQ(p.column, 10000);
  EXPECT_EQ(p.lastColumn, 10049);
  EXPECT_EQ(p.row, 5000);
  EXPECT_EQ(p.lastRow, 5049);

  // b 25: 10000 frames about pair (10000, 5000), from multiples of 25.
  const MatrixViewport in1 = viewportZoomIn(overview);
  expectView(in1, {1, 25, 10000 - 5000, 5000 - 5000, 10000, 200, 200}, "one level in");
  // Near the matrix's corner the view is moved inside it and the cross-hair is
  // off its centre, still on the same pair.
  const MatrixViewport corner = viewportZoomIn(viewportOverview(f, 19999, 0));
  // It starts at a multiple of 25, the first at or above F - 10000, and ends
  // with the matrix: 10000 frames.
  EXPECT_EQ(corner.grid.firstColumn, 10000);
  EXPECT_EQ(corner.grid.columns, 10000);
  EXPECT_EQ(corner.grid.rows, 10000);
  EXPECT_EQ(corner.column, 399);
  EXPECT_EQ(viewportPairUnder(corner).lastColumn, 19999);

  // Down to one pixel a pair, then PgUp changes nothing.
  MatrixViewport v = overview;
  for (int k = 0; k < 5; ++k) v = viewportZoomIn(v);
  EXPECT_EQ(v.grid.block, 1);
  EXPECT_EQ(v.grid.columns, 400);
  EXPECT_EQ(viewportPairUnder(v).column, 10000);
  EXPECT_EQ(viewportPairUnder(v).row, 5000);
  const MatrixViewport again = viewportZoomIn(v);
  EXPECT_TRUE(viewportSameGrid(again, v));
  EXPECT_EQ(again.column, v.column);

  // PgDn goes one level out, Home to the overview, each about the pair the
  // zoom began with.
  const MatrixViewport out = viewportZoomOut(v);
  EXPECT_EQ(out.level, v.level - 1);
  EXPECT_EQ(out.grid.block, 3);
  const MatrixViewport home = viewportHome(v);
  expectView(home, {0, 50, 0, 0, f, 200, 100}, "home");
  EXPECT_TRUE(viewportSameGrid(viewportZoomOut(overview), overview));

  // Fewer frames than 400 b: the whole matrix, no room to move.
  expectView(viewportZoomIn(viewportOverview(600, 599, 300)), {1, 1, 200, 100, 400, 399, 200}, "600 frames");
  expectView(viewportAt(700, 1, 350, 350), {1, 1, 150, 150, 400, 200, 200}, "700 frames");
}

TEST(MatrixViewport, MovesPanAtTheViewsEdgeAndStopAtTheMatrixsEdge) {
  const int f = 2000;  // overview b 5; level 1: b 2, 800 frames
  const MatrixViewport start = viewportAt(f, 1, 0, 0);
  expectView(start, {1, 2, 0, 0, 800, 0, 0}, "start");
  const struct {
    const char* what;
    MatrixViewport from;
    int dx, dy, steps;
    Expected to;
  } cases[] = {
      {"left at the matrix's edge stays", start, -1, 0, 1, {1, 2, 0, 0, 800, 0, 0}},
      {"down ten at the matrix's edge stays", start, 0, -1, 10, {1, 2, 0, 0, 800, 0, 0}},
      {"right inside the view", start, 1, 0, 1, {1, 2, 0, 0, 800, 1, 0}},
      {"up ten inside the view", start, 0, 1, 10, {1, 2, 0, 0, 800, 0, 10}},
      // At block 399 (frames 798-799) one more to the right pans by 400 frames;
      // the cross-hair goes to frame 800, block 200 of the new view.
      {"right at the view's edge pans", viewportMove(start, 1, 0, 399), 1, 0, 1, {1, 2, 400, 0, 800, 200, 0}},
      {"ten right at the view's edge pans", viewportMove(start, 1, 0, 395), 1, 0, 10, {1, 2, 400, 0, 800, 205, 0}},
      // A pan goes no further than the matrix: 1200 is the last first frame.
      {"a pan reaches the matrix's edge", viewportMove(viewportAt(f, 1, 1500, 0), 1, 0, 199), 1, 0, 1,
       {1, 2, 1200, 0, 800, 350, 0}},
      {"at the matrix's edge the cross-hair stays", viewportAt(f, 1, 1999, 0), 1, 0, 1, {1, 2, 1200, 0, 800, 399, 0}},
      {"up pans", viewportMove(start, 0, 1, 399), 0, 1, 1, {1, 2, 0, 400, 800, 0, 200}},
      {"down pans back", viewportMove(viewportAt(f, 1, 0, 1000), 0, -1, 200), 0, -1, 1, {1, 2, 0, 200, 800, 0, 199}},
      {"the overview never pans", viewportOverview(f, 1999, 0), 1, 0, 10, {0, 5, 0, 0, f, 399, 0}},
  };
  for (const auto& c : cases) expectView(viewportMove(c.from, c.dx, c.dy, c.steps), c.to, c.what);
}

TEST(MatrixViewport, TicksAreRoundAndAtLeastEightPixelsApart) {
  const int cases[][2] = {{1, 10}, {2, 20}, {3, 50}, {5, 50}, {7, 100}, {42, 500}, {69, 1000}};
  for (const auto& c : cases) {
    EXPECT_EQ(viewportTickSpacing(c[0]), c[1]) << c[0];
    EXPECT_GE(viewportTickSpacing(c[0]) / c[0], 8);
  }
}

}  // namespace

#include "viewer/matrix_screen.h"

namespace {

TEST(MatrixViewport, AxesCountFramesOrTheRecordingsMilliseconds) {
  const struct {
    MatrixScreenAxes axes;
    MatrixScreenAxis across, up;
  } cases[] = {
      // The overview of 20000 frames: 477 pixels of 42 frames, ticks every 500.
      {matrixScreenAxes(477, 0, 0, 42), {0, 20034, 500, 0}, {0, 20034, 500, 0}},
      // A zoomed view: labels on multiples of 1000 (five ticks), from below its start.
      {matrixScreenAxes(400, 5796, 798, 21), {5796, 8400, 200, 5000}, {798, 8400, 200, 0}},
      // File 1 a recording at 2048 Hz whose run starts at its frame 100, file 2 frames.
      {matrixScreenAxes(477, 0, 0, 42, {2048, 100}, {}), {48.828125, 9782.2265625, 200, 0}, {0, 20034, 500, 0}},
      // At 250 Hz and one pixel a pair: 4 ms a pixel, ticks every 50 ms.
      {matrixScreenAxes(400, 1000, 0, 1, {250, 0}, {250, 0}), {4000, 1600, 50, 4000}, {0, 1600, 50, 0}},
  };
  for (const auto& c : cases) {
    for (const auto& [got, expected] : {std::pair{c.axes.across, c.across}, std::pair{c.axes.up, c.up}}) {
      EXPECT_DOUBLE_EQ(got.first, expected.first);
      EXPECT_DOUBLE_EQ(got.span, expected.span);
      EXPECT_DOUBLE_EQ(got.tickSpacing, expected.tickSpacing);
      EXPECT_DOUBLE_EQ(got.intercept, expected.intercept);
    }
  }
  EXPECT_DOUBLE_EQ(viewportTickStep(0.05), 0.5);
  EXPECT_DOUBLE_EQ(viewportTickStep(1.25), 10);
  // The one-pixel-a-frame screen keeps its axes: frames 0..F, ticks every 10 from 0.
  const MatrixScreenAxes plain = matrixScreenAxes(100);
  EXPECT_EQ(plain.across.span, 100);
  EXPECT_EQ(plain.up.tickSpacing, 10);
  EXPECT_EQ(plain.across.intercept, 0);
}

}  // namespace
