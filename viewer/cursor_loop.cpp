#include "viewer/cursor_loop.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

#include "montage/map_render.h"
#include "platform/chart.h"
#include "platform/console.h"
#include "platform/frontend.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/screen_captions.h"
#include "matrix/correlation.h"
#include "viewer/matrix_export.h"
#include "viewer/matrix_help.h"
#include "viewer/matrix_screen.h"

namespace {

constexpr int armLength = 5;
// Seven colours on each side of zero: the maps use colours 1..14, as the matrix does.
constexpr int mapColourSteps = 7;

// The pair under the cursor and the matrix pixels its two arms cover, saved
// before they are drawn over (-1 for a pixel outside window 1).
struct CrossHair {
  int column = 0, row = 0;
  int underHorizontal[armLength];
  int underVertical[armLength];
};

struct CursorLoop {
  const MatrixView& view;
  const Montage& montage;
  bool polarityOn;
  int frames;
  CrossHair cross;
  float mapScale = 0.5f;
  bool mapsShown = false;
  std::size_t readoutLength = 0;  // of the readout on the screen, 0 before the first
  std::size_t labelLength[2] = {0, 0};  // of the labels under the maps in windows 2 and 3
};

// Text at a place where `shown` characters of an earlier text stand: a shorter
// text would leave the ends of the longer one beside it, so they go first.
void textOver(double x, double y, std::string_view text, TextAcross across, std::size_t& shown) {
  if (text.size() < shown) chartText(x, y, std::string(shown, ' '), TextAlong::centre, across);
  chartText(x, y, text, TextAlong::centre, across);
  shown = text.size();
}

int centreX(const CursorLoop& loop) { return loop.view.x0 + loop.cross.column; }
int centreY(const CursorLoop& loop) { return loop.view.y0 - loop.cross.row; }

// Light on the middle colours of the scale, dark on the rest, so the cross-hair
// stands out whatever the palette makes of the indices.
int crossHairColour(int under) { return under >= 6 && under <= 10 ? 15 : 0; }

void drawCrossHair(CursorLoop& loop) {
  const int x = centreX(loop), y = centreY(loop);
  screenSetColour(15);
  for (int k = 0; k < armLength; ++k) {
    loop.cross.underHorizontal[k] = screenPixel(x + k - 2, y);
    loop.cross.underVertical[k] = screenPixel(x, y + k - 2);
  }
  for (int k = 0; k < armLength; ++k) {
    screenSetColour(crossHairColour(loop.cross.underHorizontal[k]));
    screenPlot(x + k - 2, y);
    screenSetColour(crossHairColour(loop.cross.underVertical[k]));
    screenPlot(x, y + k - 2);
  }
  screenSetColour(15);
}

void restoreUnderCrossHair(const CursorLoop& loop) {
  const int x = centreX(loop), y = centreY(loop);
  for (int k = 0; k < armLength; ++k) {
    screenSetColour(loop.cross.underHorizontal[k]);
    screenPlot(x + k - 2, y);
    screenSetColour(loop.cross.underVertical[k]);
    screenPlot(x, y + k - 2);
  }
}

// The caption lines, for front ends that cannot show the screen's small print.
enum CaptionLine { titleCaption, readoutCaption, mapsCaption, keysCaption };

// A frame of a file by its number in the file, or by its time where the
// file has a sampling rate.
std::string placeInFile(std::int64_t firstFrame, int index, double samplingRate) {
  const std::int64_t frame = firstFrame + index;
  char text[48];
  if (samplingRate > 0)
    std::snprintf(text, sizeof text, "%.2f ms", double(frame) * 1000.0 / samplingRate);
  else
    std::snprintf(text, sizeof text, "frame %lld", static_cast<long long>(frame));
  return text;
}

void setFixedCaptions(const CursorLoop& loop) {
  screenSetCaption(titleCaption, "Correlation Matrix: " + std::string(baseFileName(loop.view.fileName1)) +
                                     " across, " + std::string(baseFileName(loop.view.fileName2)) + " up");
  screenSetCaption(mapsCaption, "Enter draws the maps of the pair");
  screenSetCaption(keysCaption, "Arrows move (Ctrl: by 10)  Enter maps  + - contrast  S save  F1 help  Esc back");
}

void drawReadout(CursorLoop& loop) {
  const double correlation = mapCorrelation(mapOf(*loop.view.series1, loop.cross.column),
                                            mapOf(*loop.view.series2, loop.cross.row), loop.montage.usedChannels, loop.polarityOn);
  char text[64];
  const int length = std::snprintf(text, sizeof text, "X: %3i  Y: %3i  C: %5.3f ", loop.cross.column,
                                   loop.cross.row, correlation);
  const std::size_t shown = length < 0 ? 0 : std::min(static_cast<std::size_t>(length), sizeof text - 1);
  // A negative correlation takes one character more than a positive one.
  textOver(500, 1000 - 500.0 * loop.view.marginFraction, std::string_view(text, shown), TextAcross::middle,
           loop.readoutLength);
  screenSetCaption(readoutCaption,
                   std::string(text, shown) + "  file 1 " +
                       placeInFile(loop.view.firstFrame1, loop.cross.column, loop.view.samplingRate1) + ", file 2 " +
                       placeInFile(loop.view.firstFrame2, loop.cross.row, loop.view.samplingRate2));
}

void arrive(CursorLoop& loop) {
  drawCrossHair(loop);
  drawReadout(loop);
}

void drawMapInWindow(CursorLoop& loop, int window, const float* map, int frame, const char* labelFormat) {
  chartSelectWindow(window);
  drawMap(map, loop.montage, loop.mapScale, mapColourSteps, 0);
  chartSetColour(15);
  char label[32];
  std::snprintf(label, sizeof label, labelFormat, frame);
  // The label of plus and minus has no blanks around it, and the pair may
  // have moved to a frame number of fewer digits since the last label.
  textOver(500, 10, label, TextAcross::bottom, loop.labelLength[window - 2]);
}

void drawMaps(CursorLoop& loop, const char* labelFormat) {
  drawMapInWindow(loop, 2, mapOf(*loop.view.series1, loop.cross.column), loop.cross.column, labelFormat);
  drawMapInWindow(loop, 3, mapOf(*loop.view.series2, loop.cross.row), loop.cross.row, labelFormat);
  chartSelectWindow(1);
  loop.mapsShown = true;
  char text[96];
  std::snprintf(text, sizeof text, "Maps of X %i (upper) and Y %i (lower), full scale %g", loop.cross.column,
                loop.cross.row, double(loop.mapScale));
  screenSetCaption(mapsCaption, text);
}

// The scale steps stop where the next one would leave the normal float range:
// a scale that reached zero or infinity could never be brought back.
void changeMapScale(CursorLoop& loop, bool strongerContrast) {
  const double next = strongerContrast ? loop.mapScale / 1.5 : loop.mapScale * 1.5;
  if (next >= std::numeric_limits<float>::min() && next <= std::numeric_limits<float>::max())
    loop.mapScale = static_cast<float>(next);
}

// Keys typed faster than the screen follows are dropped: only the last counts.
KeyCode readLastKey() {
  KeyCode key = keyReadCode();
  while (keyWaiting()) key = keyReadCode();
  return key;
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

}  // namespace

void drawCursorStart(const MatrixView& view, const Montage& montage, const RunSettings& settings) {
  const int frames = pairFrames(view);
  if (frames < 1) return;
  CursorLoop loop{view, montage, settings.polarityOn, frames, {}};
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

  CursorLoop loop{view, montage, settings.polarityOn, frames, {}};
  setFixedCaptions(loop);
  arrive(loop);
  for (;;) {
    const KeyCode key = readLastKey();
    if (key == Key::esc) return;
    int column = loop.cross.column, row = loop.cross.row;
    if (move(key, frames, column, row)) {
      restoreUnderCrossHair(loop);
      loop.cross.column = column;
      loop.cross.row = row;
      arrive(loop);
    } else if (key == Key::enter) {
      drawMaps(loop, "  %i  ");
    } else if (key == Key::plus && loop.mapsShown) {
      changeMapScale(loop, true);
      drawMaps(loop, "%i");
    } else if (key == Key::minus && loop.mapsShown) {
      changeMapScale(loop, false);
      drawMaps(loop, "%i");
    } else if (key == Key::f1) {
      showMatrixHelp(settings, frames, view.framesAsked);
    } else if (key == 'S' || key == 's') {
      // The matrix as files beside file 1; the screen stays as it is.
      std::string valuesPath, figurePath, cause;
      const MatrixExport saved = exportMatrix(view, montage, settings, valuesPath, figurePath, cause);
      // Standard error waits while a terminal holds the screen, so the title
      // says it at once where the front end has one.
      const std::string said = saved == MatrixExport::saved ? "matrix saved as " + valuesPath + " and " + figurePath
                                                            : "matrix not saved: " + cause;
      consoleDiagnostic(said);
      screenSetCaption(mapsCaption, said);
      frontEndSetTitle((std::string(settings.averageReference ? "VESKAN (average reference): " : "VESKAN: ") + said)
                           .c_str());
    }
  }
}
