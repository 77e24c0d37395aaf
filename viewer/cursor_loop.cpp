#include "viewer/cursor_loop.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/chart.h"
#include "platform/console.h"
#include "platform/frontend.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/screen_captions.h"
#include "matrix/correlation.h"
#include "viewer/class_strips.h"
#include "viewer/matrix_export.h"
#include "viewer/loop_parts.h"
#include "viewer/matrix_help.h"
#include "viewer/matrix_screen.h"

namespace {

struct CursorLoop {
  const MatrixView& view;
  const Montage& montage;
  bool polarityOn;
  int frames;
  int column = 0, row = 0;  // the pair under the cross-hair
  CrossHair cross;
  PairMaps maps;
  std::size_t readoutLength = 0;  // of the readout on the screen, 0 before the first
  ClassStrips strips{};           // K's classes and G's GFP
};

// A frame of a file by its number in the file, or by its time where the
// file has a sampling rate.
std::string placeInFile(std::int64_t firstFrame, int index, double samplingRate, const std::vector<int>& kept) {
  const std::int64_t frame =
      firstFrame + (index >= 0 && std::size_t(index) < kept.size() ? kept[std::size_t(index)] : index);
  char text[48];
  if (samplingRate > 0)
    std::snprintf(text, sizeof text, "%.2f ms", double(frame) * 1000.0 / samplingRate);
  else
    std::snprintf(text, sizeof text, "frame %lld", static_cast<long long>(frame));
  return text;
}

// A run on GFP peaks: the frames as loaded of the columns or rows; else none.
const std::vector<int>& keptOf(const MatrixView& view, int file) {
  static const std::vector<int> none;
  return view.run ? view.run->kept[file == 2 ? 1 : 0] : none;
}

void setFixedCaptions(const CursorLoop& loop) {
  screenSetCaption(titleCaption, "Correlation Matrix: " + std::string(baseFileName(loop.view.fileName1)) +
                                     " across, " + std::string(baseFileName(loop.view.fileName2)) + " up");
  screenSetCaption(mapsCaption, "Enter draws the maps of the pair");
  screenSetCaption(keysCaption, "Arrows move (Ctrl: by 10)  Enter maps  + - contrast  S save  F1 help  Esc back");
}

// The lowest screen row of the readout above the matrix, which stands in the
// middle of the top margin (window units are 1000 to the window's 480 pixels).
int readoutBottomRow(float marginFraction) { return int(480.0 * 0.5 * double(marginFraction)) + 5; }

// While K shows the classes, the readout's caption adds the pair's.
std::string pairClassWords(const CursorLoop& loop) {
  if (!loop.strips.classesOn || !stripsHaveClasses(loop.strips)) return {};
  return ", " + stripsClassWords(runFrameClass(*loop.view.run, *loop.view.classes, 1, loop.column),
                                 runFrameClass(*loop.view.run, *loop.view.classes, 2, loop.row));
}

void drawReadout(CursorLoop& loop) {
  const double correlation = mapCorrelation(mapOf(*loop.view.series1, loop.column),
                                            mapOf(*loop.view.series2, loop.row), loop.montage.usedChannels,
                                            loop.polarityOn);
  char text[64];
  const int length = std::snprintf(text, sizeof text, "X: %3i  Y: %3i  C: %5.3f ", loop.column, loop.row,
                                   correlation);
  const std::size_t shown = length < 0 ? 0 : std::min(static_cast<std::size_t>(length), sizeof text - 1);
  // A negative correlation takes one character more than a positive one.
  textOver(500, 1000 - 500.0 * loop.view.marginFraction, std::string_view(text, shown), TextAcross::middle,
           loop.readoutLength);
  screenSetCaption(readoutCaption,
                   std::string(text, shown) + "  file 1 " +
                       placeInFile(loop.view.time1.firstFrame, loop.column, loop.view.time1.samplingRate, keptOf(loop.view, 1)) +
                       ", file 2 " +
                       placeInFile(loop.view.time2.firstFrame, loop.row, loop.view.time2.samplingRate, keptOf(loop.view, 2)) +
                       pairClassWords(loop));
}

void arrive(CursorLoop& loop) {
  loop.cross.x = loop.view.x0 + loop.column;
  loop.cross.y = loop.view.y0 - loop.row;
  crossHairDraw(loop.cross);
  drawReadout(loop);
}

// With K on, the map windows show the class maps of the pair's classes (a
// frame without a class keeps its own map), numbered as the legend numbers them.
bool drawClassMaps(CursorLoop& loop) {
  if (!loop.strips.classesOn || !stripsHaveClasses(loop.strips)) return false;
  const RunClasses& classes = *loop.view.classes;
  const int class1 = runFrameClass(*loop.view.run, classes, 1, loop.column);
  const int class2 = runFrameClass(*loop.view.run, classes, 2, loop.row);
  stripsDrawClassMaps(loop.maps, loop.montage, classes, class1, mapOf(*loop.view.series1, loop.column), loop.column,
                      class2, mapOf(*loop.view.series2, loop.row), loop.row);
  return true;
}

void drawMaps(CursorLoop& loop, const char* labelFormat) {
  if (drawClassMaps(loop)) return;
  pairMapsDraw(loop.maps, loop.montage, mapOf(*loop.view.series1, loop.column), loop.column,
               mapOf(*loop.view.series2, loop.row), loop.row, labelFormat);
  char text[96];
  std::snprintf(text, sizeof text, "Maps of X %i (upper) and Y %i (lower), full scale %g", loop.column, loop.row,
                double(loop.maps.mapScale));
  screenSetCaption(mapsCaption, text);
}

// The new position for a movement key; false for any other key.
bool move(KeyCode key, int frames, int& column, int& row) {
  switch (key) {
    case Key::up: if (row < frames - 1) ++row; return true;
    case Key::down: if (row > 0) --row; return true;
    case Key::left: if (column > 0) --column; return true;
    case Key::right: if (column < frames - 1) ++column; return true;
    case Key::ctrlUp: row = row < frames - 11 ? row + 10 : frames - 1; return true;
    case Key::ctrlDown: row = row > 9 ? row - 10 : 0; return true;
    case Key::ctrlLeft: column = column > 9 ? column - 10 : 0; return true;
    case Key::ctrlRight: column = column < frames - 11 ? column + 10 : frames - 1; return true;
    default: return false;
  }
}

// The pairs the cursor can reach: none without a frame in both series.
int pairFrames(const MatrixView& view) { return std::min({view.frameCount, view.series1->frames, view.series2->frames}); }

// K or G: the classes or the GFP on or off beside the matrix, the cross-hair
// and the readout drawn again over them; K on a run without classes says so
// and draws nothing.
void toggleStrips(CursorLoop& loop, bool classesKey, const RunSettings& settings) {
  if (classesKey && !stripsHaveClasses(loop.strips)) {
    sayStatus(stripsStatus(loop.strips, true), settings);
    return;
  }
  crossHairRestore(loop.cross);
  stripsErase(loop.strips);
  bool& on = classesKey ? loop.strips.classesOn : loop.strips.gfpOn;
  on = !on;
  const StripPlace place{loop.view.x0, loop.view.y0, loop.frames, loop.frames, {0, loop.frames, 1},
                         {0, loop.frames, 1}, readoutBottomRow(loop.view.marginFraction)};
  stripsDraw(loop.strips, place);
  arrive(loop);
  // The maps caption says what the map windows show, once they show anything.
  sayStatus(stripsStatus(loop.strips, classesKey), settings);
  if (classesKey && loop.maps.shown) drawMaps(loop, "%i");
}

}  // namespace

void drawCursorStart(const MatrixView& view, const Montage& montage, const RunSettings& settings) {
  const int frames = pairFrames(view);
  if (frames < 1) return;
  CursorLoop loop{view, montage, settings.polarityOn, frames, 0, 0, {}, {}, 0, {}};
  arrive(loop);
}

void runCursorLoop(const MatrixView& view, const Montage& montage, const RunSettings& settings) {
  // Without a single frame pair there is nothing to point at; only Esc counts.
  const int frames = pairFrames(view);
  if (frames < 1) {
    while (readLastKey() != Key::esc) {
    }
    return;
  }

  CursorLoop loop{view, montage, settings.polarityOn, frames, 0, 0, {}, {}, 0, {}};
  loop.strips.run = view.run;
  loop.strips.classes = view.classes;
  setFixedCaptions(loop);
  arrive(loop);
  for (;;) {
    const KeyCode key = readLastKey();
    if (key == Key::esc) return;
    int column = loop.column, row = loop.row;
    if (move(key, frames, column, row)) {
      crossHairRestore(loop.cross);
      loop.column = column;
      loop.row = row;
      arrive(loop);
    } else if (key == Key::enter) {
      drawMaps(loop, "  %i  ");
    } else if (key == Key::plus && loop.maps.shown) {
      pairMapsChangeScale(loop.maps, true);
      drawMaps(loop, "%i");
    } else if (key == Key::minus && loop.maps.shown) {
      pairMapsChangeScale(loop.maps, false);
      drawMaps(loop, "%i");
    } else if ((key == 'K' || key == 'k' || key == 'G' || key == 'g') && view.run) {
      toggleStrips(loop, key == 'K' || key == 'k', settings);
    } else if (key == Key::f1) {
      showMatrixHelp(settings, frames, view.framesAsked);
    } else if ((key == 'S' || key == 's') && view.run) {
      // The matrix as files beside file 1; the screen stays as it is.
      std::string valuesPath, figurePath, cause;
      const MatrixExport saved = exportMatrix(*view.run, valuesPath, figurePath, cause);
      sayExported(exportSaid("matrix", saved == MatrixExport::saved, valuesPath + " and " + figurePath, cause),
                  settings);
    } else if ((key == 'M' || key == 'm') && view.run) {
      // The pair under the cross-hair as a maps figure beside S's files.
      std::string figurePath, cause;
      const MatrixExport saved = exportMaps(*view.run, loop.column, loop.row, figurePath, cause);
      sayExported(exportSaid("maps", saved == MatrixExport::saved, figurePath, cause), settings);
    }
  }
}
