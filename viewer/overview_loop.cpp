#include "viewer/overview_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "matrix/block_means.h"
#include "matrix/linear_block_means.h"
#include "platform/chart.h"
#include "platform/console.h"
#include "platform/frontend.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/screen_captions.h"
#include "matrix/correlation.h"
#include "viewer/class_strips.h"
#include "viewer/loop_parts.h"
#include "viewer/matrix_export.h"
#include "viewer/matrix_help.h"
#include "viewer/matrix_screen.h"
#include "viewer/overview_epochs.h"
#include "viewer/view_export.h"

namespace {

struct OverviewLoop {
  const MapSeries& series1;
  const MapSeries& series2;
  const Montage& montage;
  const RunSettings& settings;
  std::string_view name1, name2;  // base names
  std::string_view fileName1, fileName2;
  MatrixViewport viewport;
  int x0 = 0, y0 = 0;
  float margin = 0.0f;
  // The means of the view as drawn, row 0 the bottom; drawnRows of them so far.
  std::vector<float> means;
  int drawnRows = 0;
  CrossHair cross;
  PairMaps maps;
  std::size_t readoutLength = 0;
  // Keys that came while a view was drawn, in the order typed.
  std::deque<KeyCode> pending;
  // The pass over the whole matrix that gives the overview and the levels
  // worth keeping, with what it works on until it is done.
  MatrixBlockLevels levels;
  MatrixPanel wholePanel;
  std::vector<float> band;
  FileTime time1{}, time2{};  // where the axes count milliseconds
  const LoadedRun* run = nullptr;  // the run shown, which S and M write
  ClassStrips strips{};            // K's classes and G's GFP
};

int palette(const RunSettings& settings) {
  return settings.paletteIndex >= 0 && settings.paletteIndex < 6 ? settings.paletteIndex : 0;
}

MatrixScreenAxes axesOf(const MatrixViewport& v, const FileTime& time1, const FileTime& time2) {
  return matrixScreenAxes(matrixGridWidth(v.grid), v.grid.firstColumn, v.grid.firstRow, v.grid.block, time1, time2);
}

// A band of block rows between two looks at the keyboard: the view comes in
// about sixteen bands, of at least eight rows each.
int bandRows(int height) { return std::max(8, (height + 15) / 16); }

// The levels whose means the overview's pass keeps besides its own: those of
// at most about 4 million blocks (16 MB), which a view would otherwise take
// longest to compute.
constexpr std::size_t keptBlocks = std::size_t(1) << 22;

std::vector<int> keptLevelBlocks(int frames) {
  std::vector<int> blocks{viewportOverviewBlock(frames)};
  for (int level = 1;; ++level) {
    const int b = viewportLevelBlock(frames, level);
    const std::size_t side = std::size_t(frames / b + (frames % b != 0));
    if (b <= 1 || side * side > keptBlocks) break;
    blocks.push_back(b);
  }
  return blocks;
}

// Whether the views of blocks take the linear means: asked for, and with
// polarity on, as magnitudes have no linear form.
bool linearMeans(const RunSettings& settings) {
  return settings.overviewMeans == OverviewMeans::linear && settings.polarityOn;
}

// Keys typed while a view is drawn wait their turn; true at an Esc, which
// stops the drawing.
bool stopAsked(OverviewLoop& loop) { return escTypedMeanwhile(loop.pending); }

void plotRows(const OverviewLoop& loop, const MatrixColourEdges& edges, int width, int first, int count) {
  for (int r = first; r < first + count; ++r)
    for (int i = 0; i < width; ++i) {
      screenSetColour(matrixColourOf(edges, loop.means[std::size_t(r) * std::size_t(width) + std::size_t(i)]));
      screenPlot(loop.x0 + i, loop.y0 - r);
    }
}

// The overview from the kept pass: what it has done at once, the rest as the
// pass goes on (where an Esc left it before).
void drawFromPass(OverviewLoop& loop, const MatrixColourEdges& edges, int width) {
  MatrixBlockLevels& levels = loop.levels;
  const std::vector<float>& kept = levels.means[0];
  const auto take = [&](int upTo) {
    std::copy(kept.begin() + std::ptrdiff_t(loop.drawnRows) * width, kept.begin() + std::ptrdiff_t(upTo) * width,
              loop.means.begin() + std::ptrdiff_t(loop.drawnRows) * width);
    plotRows(loop, edges, width, loop.drawnRows, upTo - loop.drawnRows);
    loop.drawnRows = upTo;
  };
  take(matrixBlockLevelsRowsDone(levels, 0));
  if (levels.rowsAdded == levels.frames) return;
  if (!loop.wholePanel.values &&
      !matrixPanelMake(loop.wholePanel, loop.series1.values, levels.frames, loop.series1.channels,
                       loop.montage.usedChannels, loop.settings.threads))
    return;
  // Bands of whole block rows of the overview, about sixteen in all.
  const int b = levels.blocks[0];
  const int rowsPerBand = bandRows(matrixGridHeight(loop.viewport.grid)) * b;
  while (levels.rowsAdded < levels.frames) {
    const int count = std::min(rowsPerBand, levels.frames - levels.rowsAdded);
    if (!matrixBlockLevelsCompute(levels, loop.wholePanel, loop.series2.values, loop.series2.channels,
                                  loop.montage.usedChannels, count, loop.settings.polarityOn, loop.band,
                                  loop.settings.threads))
      return;
    take(matrixBlockLevelsRowsDone(levels, 0));
    if (stopAsked(loop)) return;
  }
  // The pass is done: its buffers go.
  loop.wholePanel = MatrixPanel{};
  std::vector<float>().swap(loop.band);
}

// Draws the view's blocks from the bottom: from the kept pass where it has
// them, else band by band.  Keys typed meanwhile wait in `pending`; Esc among
// them stops the drawing where it is.
void drawBlocks(OverviewLoop& loop) {
  const MatrixBlockGrid& grid = loop.viewport.grid;
  const int width = matrixGridWidth(grid), height = matrixGridHeight(grid);
  loop.drawnRows = 0;
  if (palette(loop.settings) == framedPalette) drawMatrixEdge(loop.x0, loop.y0, width);
  const MatrixColourEdges edges = matrixColourEdgesMake(loop.settings.enhancement, loop.settings.polarityOn);
  try {
    loop.means.assign(std::size_t(width) * std::size_t(height), 0.0f);
  } catch (const std::bad_alloc&) {
    loop.means.clear();
    return;
  }
  const std::size_t level = std::size_t(loop.viewport.level);
  if (level == 0 && !loop.levels.means.empty()) {
    drawFromPass(loop, edges, width);
    return;
  }
  if (level < loop.levels.means.size() && loop.levels.rowsAdded == loop.levels.frames) {
    const int levelWidth = matrixGridWidth(MatrixBlockGrid{0, loop.levels.frames, 0, loop.levels.frames,
                                                           grid.block});
    const int i0 = grid.firstColumn / grid.block, k0 = grid.firstRow / grid.block;
    for (int k = 0; k < height; ++k)
      std::copy_n(loop.levels.means[level].begin() + std::ptrdiff_t(k0 + k) * levelWidth + i0, width,
                  loop.means.begin() + std::ptrdiff_t(k) * width);
    plotRows(loop, edges, width, 0, height);
    loop.drawnRows = height;
    frontEndScreenChanged();
    return;
  }
  if (grid.block > 1 && linearMeans(loop.settings)) {
    // The whole view at once: its sums of maps take a pass over its frames.
    if (!matrixLinearBlockMeans(loop.series1.values, loop.series2.values, loop.series1.channels,
                                loop.montage.usedChannels, grid, 0, height, loop.means.data(), loop.settings.threads))
      return;
    plotRows(loop, edges, width, 0, height);
    loop.drawnRows = height;
    frontEndScreenChanged();
    return;
  }
  MatrixPanel panel;
  if (!matrixPanelMake(panel, mapOf(loop.series1, grid.firstColumn), grid.columns, loop.series1.channels,
                       loop.montage.usedChannels, loop.settings.threads))
    return;
  const int band = bandRows(height);
  for (int first = 0; first < height; first += band) {
    const int count = std::min(band, height - first);
    float* out = loop.means.data() + std::size_t(first) * std::size_t(width);
    if (!matrixBlockMeans(panel, loop.series2.values, loop.series2.channels, loop.montage.usedChannels, grid, first,
                          count, loop.settings.polarityOn, out, loop.settings.threads))
      return;
    plotRows(loop, edges, width, first, count);
    loop.drawnRows = first + count;
    if (stopAsked(loop)) return;
  }
}

// Window 1 again for the loop's view: axes, names, blocks.
void drawView(OverviewLoop& loop) {
  drawMatrixWindow(loop.name1, loop.name2, axesOf(loop.viewport, loop.time1, loop.time2), true);
  const PlotAreaPixels plot = chartPlotAreaPixels();
  loop.x0 = plot.left;
  loop.y0 = plot.bottom;
  loop.margin = marginFraction(matrixGridWidth(loop.viewport.grid));
  loop.readoutLength = 0;
  char title[120];
  std::snprintf(title, sizeof title, "Correlation Matrix, %d x %d frames a pixel: %.*s across, %.*s up",
                loop.viewport.grid.block, loop.viewport.grid.block, int(loop.name1.size()), loop.name1.data(),
                int(loop.name2.size()), loop.name2.data());
  screenSetCaption(titleCaption, title);
  screenSetCaption(keysCaption, "Arrows move (Ctrl: 10)  PgUp PgDn zoom  Home overview  Enter maps  + -  S  F1  Esc");
  screenSetColour(15);
  drawBlocks(loop);
  screenSetColour(15);
}

void drawReadoutText(OverviewLoop& loop, const std::string& text) {
  textOver(500, overviewReadoutY, text, TextAcross::middle, loop.readoutLength);
}

// The readout of a block: on a run of GFP peaks, whose axes count peaks, it
// names the peaks' frames (or times) in the files.
std::string placedReadout(const OverviewLoop& loop, const ViewportPair& block, double value) {
  if (!loop.run || (loop.run->kept[0].empty() && loop.run->kept[1].empty()))
    return viewportReadout(block, value, loop.time1, loop.time2);
  FileTime times[2] = {runTime(*loop.run, 1), runTime(*loop.run, 2)};
  const auto inFile = [&](int file, int frame) {
    const FileTime& time = times[file - 1];
    const std::int64_t loaded = runLoadedFrame(*loop.run, file, frame);
    // framesText counts from the file's first frame where it has a rate.
    const std::int64_t shown = time.samplingRate > 0 ? loaded : time.firstFrame + loaded;
    return int(std::clamp<std::int64_t>(shown, 0, std::numeric_limits<int>::max()));
  };
  const ViewportPair placed{inFile(1, block.column), inFile(2, block.row), inFile(1, block.lastColumn),
                            inFile(2, block.lastRow)};
  return viewportReadout(placed, value, times[0], times[1]);
}

// A single pair reads as the one-pixel-a-pair screen reads it, from the
// correlation in double.
std::string readoutOf(const OverviewLoop& loop, const ViewportPair& block) {
  if (block.column == block.lastColumn && block.row == block.lastRow)
    return placedReadout(loop, block, mapCorrelation(mapOf(loop.series1, block.column), mapOf(loop.series2, block.row),
                                                     loop.montage.usedChannels, loop.settings.polarityOn));
  if (linearMeans(loop.settings)) {
    // The block alone as a grid of one block, as the view computed it.
    const int across = block.lastColumn - block.column + 1, down = block.lastRow - block.row + 1;
    const MatrixBlockGrid one{block.column, across, block.row, down, std::max(across, down)};
    float mean = 0.0f;
    if (matrixLinearBlockMeans(loop.series1.values, loop.series2.values, loop.series1.channels,
                               loop.montage.usedChannels, one, 0, 1, &mean, 1))
      return placedReadout(loop, block, mean);
  }
  return placedReadout(loop, block,
                       plainBlockMean(loop.series1, loop.series2, loop.montage, loop.settings.polarityOn, block));
}

// While K shows the classes, the readout's caption adds the block's (each
// file's as its strip shows it).
std::string blockClassWords(const OverviewLoop& loop, const ViewportPair& block) {
  if (!loop.strips.classesOn || !stripsHaveClasses(loop.strips)) return {};
  const RunClasses& classes = *loop.strips.classes;
  return ", " + stripsClassWords(stripsBlockClass(*loop.run, classes, 1, block.column, block.lastColumn),
                                 stripsBlockClass(*loop.run, classes, 2, block.row, block.lastRow));
}

void arrive(OverviewLoop& loop) {
  loop.cross.x = loop.x0 + loop.viewport.column;
  loop.cross.y = loop.y0 - loop.viewport.row;
  crossHairDraw(loop.cross);
  const ViewportPair block = viewportPairUnder(loop.viewport);
  const std::string readout = readoutOf(loop, block);
  drawReadoutText(loop, readout);
  const std::string classWords = blockClassWords(loop, block);
  screenSetCaption(readoutCaption, classWords.empty() || !readout.ends_with(' ')
                                       ? readout + classWords
                                       : readout.substr(0, readout.size() - 1) + classWords);
}

// Where the view's matrix lies and what frames its pixels stand for.
StripPlace stripPlaceOf(const OverviewLoop& loop) {
  const MatrixBlockGrid& g = loop.viewport.grid;
  // The readout's text stands 30 pixels below the window's top.
  return StripPlace{loop.x0, loop.y0, matrixGridWidth(g), matrixGridHeight(g), {g.firstColumn, g.columns, g.block},
                    {g.firstRow, g.rows, g.block}, 35};
}

// With K on, the map windows show the class maps of the classes the block's
// strips show (a file without one there keeps its first pair's map).
bool drawClassMaps(OverviewLoop& loop) {
  if (!loop.strips.classesOn || !stripsHaveClasses(loop.strips)) return false;
  const ViewportPair block = viewportPairUnder(loop.viewport);
  const RunClasses& classes = *loop.strips.classes;
  const int class1 = stripsBlockClass(*loop.run, classes, 1, block.column, block.lastColumn);
  const int class2 = stripsBlockClass(*loop.run, classes, 2, block.row, block.lastRow);
  stripsDrawClassMaps(loop.maps, loop.montage, classes, class1, mapOf(loop.series1, block.column), block.column,
                      class2, mapOf(loop.series2, block.row), block.row);
  return true;
}

void drawMaps(OverviewLoop& loop, const char* labelFormat) {
  if (drawClassMaps(loop)) return;
  const ViewportPair block = viewportPairUnder(loop.viewport);
  pairMapsDraw(loop.maps, loop.montage, mapOf(loop.series1, block.column), block.column,
               mapOf(loop.series2, block.row), block.row, labelFormat);
  char text[96];
  std::snprintf(text, sizeof text, "Maps of X %i (upper) and Y %i (lower), full scale %g", block.column, block.row,
                double(loop.maps.mapScale));
  screenSetCaption(mapsCaption, text);
  // A block's maps are those of its first pair, and the readout says which.
  if (block.lastColumn != block.column || block.lastRow != block.row) {
    const ViewportPair pair{block.column, block.row, block.column, block.row};
    drawReadoutText(loop, "Maps of " + readoutOf(loop, pair));
  }
}

KeyCode nextKey(OverviewLoop& loop) {
  if (!loop.pending.empty()) {
    const KeyCode key = loop.pending.front();
    loop.pending.pop_front();
    return key;
  }
  return keyReadCode();
}

// The direction and size of a movement key; false for any other key.
bool movement(KeyCode key, int& dx, int& dy, int& steps) {
  dx = dy = 0;
  steps = 1;
  switch (key) {
    case Key::up: dy = 1; return true;
    case Key::down: dy = -1; return true;
    case Key::left: dx = -1; return true;
    case Key::right: dx = 1; return true;
    case Key::ctrlUp: dy = 1; steps = 10; return true;
    case Key::ctrlDown: dy = -1; steps = 10; return true;
    case Key::ctrlLeft: dx = -1; steps = 10; return true;
    case Key::ctrlRight: dx = 1; steps = 10; return true;
    default: return false;
  }
}

void goTo(OverviewLoop& loop, const MatrixViewport& next) {
  crossHairRestore(loop.cross);
  // A view whose drawing an Esc stopped is drawn again, even by a move.
  const bool redraw = !viewportSameGrid(next, loop.viewport) ||
                      loop.drawnRows < matrixGridHeight(loop.viewport.grid);
  loop.viewport = next;
  if (redraw) {
    // The strips go with the view they were drawn beside and come back beside the new one.
    stripsErase(loop.strips);
    drawView(loop);
    stripsDraw(loop.strips, stripPlaceOf(loop));
  }
  arrive(loop);
}

// K or G on the overview, as on the one-pixel-a-pair screen.
void toggleStrips(OverviewLoop& loop, bool classesKey) {
  if (classesKey && !stripsHaveClasses(loop.strips)) {
    sayStatus(stripsStatus(loop.strips, true), loop.settings);
    return;
  }
  crossHairRestore(loop.cross);
  stripsErase(loop.strips);
  bool& on = classesKey ? loop.strips.classesOn : loop.strips.gfpOn;
  on = !on;
  stripsDraw(loop.strips, stripPlaceOf(loop));
  arrive(loop);
  // The maps caption says what the map windows show, once they show anything.
  sayStatus(stripsStatus(loop.strips, classesKey), loop.settings);
  if (classesKey && loop.maps.shown) drawMaps(loop, "%i");
}

void save(OverviewLoop& loop) {
  std::string valuesPath, figurePath, cause;
  const ViewExport saved = exportView(*loop.run, loop.viewport, loop.means, loop.drawnRows, valuesPath, figurePath, cause);
  sayExported(exportSaid("view", saved == ViewExport::saved, valuesPath + " and " + figurePath, cause), loop.settings);
}

// M: the maps figure of the first pair of the block under the cross-hair,
// where S puts its files.
void saveMaps(const OverviewLoop& loop) {
  const ViewportPair p = viewportPairUnder(loop.viewport);
  std::string figurePath, cause;
  const MatrixExport saved = exportMaps(*loop.run, p.column, p.row, figurePath, cause);
  sayExported(exportSaid("maps", saved == MatrixExport::saved, figurePath, cause), loop.settings);
}

}  // namespace

float plainBlockMean(const MapSeries& series1, const MapSeries& series2, const Montage& montage, bool polarityOn,
                     const ViewportPair& block) {
  double sum = 0.0;
  for (int row = block.row; row <= block.lastRow; ++row)
    for (int column = block.column; column <= block.lastColumn; ++column)
      sum += double(float(mapCorrelation(mapOf(series1, column), mapOf(series2, row), montage.usedChannels, polarityOn)));
  const double pairs = double(block.lastColumn - block.column + 1) * double(block.lastRow - block.row + 1);
  return float(sum / pairs);
}

namespace {
// Frames first..last of a file as the axes count them: in milliseconds of the
// file, to the decimals that keep neighbouring frames apart, where its rate
// is known.
std::string framesText(int first, int last, const FileTime& time) {
  if (!(time.samplingRate > 0) || !std::isfinite(time.samplingRate)) {
    return first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
  }
  const double spacing = 1000.0 / time.samplingRate;
  const int decimals = spacing >= 1 ? 0 : std::min(6, int(std::ceil(-std::log10(spacing))));
  char text[80];
  const auto ms = [&](int frame) { return double(time.firstFrame + frame) * spacing; };
  if (first == last)
    std::snprintf(text, sizeof text, "%.*f ms", decimals, ms(first));
  else
    std::snprintf(text, sizeof text, "%.*f-%.*f ms", decimals, ms(first), decimals, ms(last));
  return text;
}
}  // namespace

std::string viewportReadout(const ViewportPair& block, double mean, const FileTime& time1, const FileTime& time2) {
  if (time1.samplingRate > 0 || time2.samplingRate > 0) {
    char c[32];
    std::snprintf(c, sizeof c, "%5.3f ", mean);
    return "X: " + framesText(block.column, block.lastColumn, time1) + "  Y: " +
           framesText(block.row, block.lastRow, time2) + "  C: " + c;
  }
  char text[96];
  if (block.column == block.lastColumn && block.row == block.lastRow)
    std::snprintf(text, sizeof text, "X: %3i  Y: %3i  C: %5.3f ", block.column, block.row, mean);
  else
    std::snprintf(text, sizeof text, "X: %i-%i  Y: %i-%i  C: %5.3f ", block.column, block.lastColumn, block.row,
                  block.lastRow, mean);
  return text;
}

namespace {
// The screen as the loop first waits for a key: set up, the overview drawn,
// the cross-hair and the readout on its first block.
void startOverview(OverviewLoop& loop, std::string_view fileName1, std::string_view fileName2) {
  const std::vector<int> kept = keptLevelBlocks(loop.viewport.frames);
  // Without room for the kept levels the views are computed as they come;
  // the linear way computes each view at once and keeps none.
  if (linearMeans(loop.settings) || !matrixBlockLevelsMake(loop.levels, loop.viewport.frames, kept))
    loop.levels = MatrixBlockLevels{};
  setUpMatrixScreen(fileName1, fileName2, loop.series1, loop.series2, loop.viewport.frames, axesOf(loop.viewport, loop.time1, loop.time2),
                    true);
  screenSetColour(15);
  screenSetPalette(PaletteTable[palette(loop.settings)]);
  if (loop.run) drawOverviewEpochs(runEpochs(*loop.run, 1), runEpochs(*loop.run, 2));
  drawView(loop);
  arrive(loop);
}
}  // namespace

namespace {
OverviewLoop overviewOf(const LoadedRun& run) {
  const MapSeries &series1 = runSeries(run, 1), &series2 = runSeries(run, 2);
  // A run on GFP peaks counts its peaks along the axes and in the readout:
  // they are not evenly spaced in time.
  const FileTime time1 = run.kept[0].empty() ? runTime(run, 1) : FileTime{};
  const FileTime time2 = run.kept[1].empty() ? runTime(run, 2) : FileTime{};
  const int frames = std::min(series1.frames, series2.frames);
  return OverviewLoop{series1, series2, run.montage, run.settings, baseFileName(run.name1), baseFileName(run.name2),
                      run.name1, run.name2, viewportOverview(frames), 0, 0, 0.0f, {}, 0, {}, {}, 0, {}, {}, {}, {},
                      time1, time2, &run};
}
}  // namespace

void drawOverviewStart(const LoadedRun& run) {
  OverviewLoop loop = overviewOf(run);
  startOverview(loop, run.name1, run.name2);
}

void runOverview(const LoadedRun& run, int framesAsked, const RunClasses* classes) {
  OverviewLoop loop = overviewOf(run);
  loop.strips.run = &run;
  loop.strips.classes = classes;
  const RunSettings& settings = run.settings;
  const int frames = loop.viewport.frames;
  startOverview(loop, run.name1, run.name2);
  for (;;) {
    const KeyCode key = nextKey(loop);
    int dx, dy, steps;
    if (key == Key::esc) return;
    if (movement(key, dx, dy, steps)) {
      goTo(loop, viewportMove(loop.viewport, dx, dy, steps));
    } else if (key == Key::pageUp) {
      goTo(loop, viewportZoomIn(loop.viewport));
    } else if (key == Key::pageDown) {
      goTo(loop, viewportZoomOut(loop.viewport));
    } else if (key == Key::home) {
      goTo(loop, viewportHome(loop.viewport));
    } else if (key == Key::enter) {
      drawMaps(loop, "  %i  ");
    } else if ((key == Key::plus || key == Key::minus) && loop.maps.shown) {
      pairMapsChangeScale(loop.maps, key == Key::plus);
      drawMaps(loop, "%i");
    } else if (key == 'K' || key == 'k' || key == 'G' || key == 'g') {
      toggleStrips(loop, key == 'K' || key == 'k');
    } else if (key == Key::f1) {
      showMatrixHelp(settings, frames, framesAsked, loop.viewport.grid.block);
    } else if (key == 'S' || key == 's') {
      save(loop);
    } else if (key == 'M' || key == 'm') {
      saveMaps(loop);
    }
  }
}
