#include "viewer/loop_parts.h"

#include <cstdio>
#include <limits>
#include <string>

#include "montage/map_render.h"
#include "platform/console.h"
#include "platform/frontend.h"
#include "platform/graphics.h"
#include "platform/screen_captions.h"

namespace {
// Seven colours on each side of zero: the maps use colours 1..14, as the matrix does.
constexpr int mapColourSteps = 7;

// Light on the middle colours of the scale, dark on the rest, so the cross-hair
// stands out whatever the palette makes of the indices.
int crossHairColour(int under) { return under >= 6 && under <= 10 ? 15 : 0; }

void drawLabelledMapInWindow(PairMaps& maps, const Montage& montage, int window, const float* map,
                             const std::string& label) {
  chartSelectWindow(window);
  drawMap(map, montage, maps.mapScale, mapColourSteps, 0);
  chartSetColour(15);
  // The label of plus and minus has no blanks around it, and the pair may
  // have moved to a frame number of fewer digits since the last label.
  textOver(500, 10, label, TextAcross::bottom, maps.labelLength[window - 2]);
}

void drawMapInWindow(PairMaps& maps, const Montage& montage, int window, const float* map, int frame,
                     const char* labelFormat) {
  char label[32];
  std::snprintf(label, sizeof label, labelFormat, frame);
  drawLabelledMapInWindow(maps, montage, window, map, label);
}
}  // namespace

void crossHairDraw(CrossHair& cross) {
  const int x = cross.x, y = cross.y;
  screenSetColour(15);
  for (int k = 0; k < crossHairArm; ++k) {
    cross.underHorizontal[k] = screenPixel(x + k - 2, y);
    cross.underVertical[k] = screenPixel(x, y + k - 2);
  }
  for (int k = 0; k < crossHairArm; ++k) {
    screenSetColour(crossHairColour(cross.underHorizontal[k]));
    screenPlot(x + k - 2, y);
    screenSetColour(crossHairColour(cross.underVertical[k]));
    screenPlot(x, y + k - 2);
  }
  screenSetColour(15);
}

void crossHairRestore(const CrossHair& cross) {
  const int x = cross.x, y = cross.y;
  for (int k = 0; k < crossHairArm; ++k) {
    screenSetColour(cross.underHorizontal[k]);
    screenPlot(x + k - 2, y);
    screenSetColour(cross.underVertical[k]);
    screenPlot(x, y + k - 2);
  }
}

void textOver(double x, double y, std::string_view text, TextAcross across, std::size_t& shown) {
  if (text.size() < shown) chartText(x, y, std::string(shown, ' '), TextAlong::centre, across);
  chartText(x, y, text, TextAlong::centre, across);
  shown = text.size();
}

void pairMapsDraw(PairMaps& maps, const Montage& montage, const float* map1, int frame1, const float* map2,
                  int frame2, const char* labelFormat) {
  drawMapInWindow(maps, montage, 2, map1, frame1, labelFormat);
  drawMapInWindow(maps, montage, 3, map2, frame2, labelFormat);
  chartSelectWindow(1);
  maps.shown = true;
}

void pairMapsDrawLabelled(PairMaps& maps, const Montage& montage, const float* map1, const std::string& label1,
                          const float* map2, const std::string& label2) {
  drawLabelledMapInWindow(maps, montage, 2, map1, label1);
  drawLabelledMapInWindow(maps, montage, 3, map2, label2);
  chartSelectWindow(1);
  maps.shown = true;
}

void pairMapsChangeScale(PairMaps& maps, bool strongerContrast) {
  const double next = strongerContrast ? maps.mapScale / 1.5 : maps.mapScale * 1.5;
  if (next >= std::numeric_limits<float>::min() && next <= std::numeric_limits<float>::max())
    maps.mapScale = static_cast<float>(next);
}

std::string exportSaid(std::string_view what, bool saved, const std::string& paths, const std::string& cause) {
  return std::string(what) + (saved ? " saved as " + paths + (cause.empty() ? "" : " (" + cause + ")")
                                    : " not saved: " + cause);
}

void sayExported(const std::string& said, const RunSettings& settings) {
  consoleDiagnostic(said);
  screenSetCaption(mapsCaption, said);
  frontEndSetTitle((std::string(settings.averageReference ? "VESKAN (average reference): " : "VESKAN: ") + said).c_str());
}

void sayStatus(const std::string& said, const RunSettings& settings) {
  screenSetCaption(mapsCaption, said);
  frontEndSetTitle((std::string(settings.averageReference ? "VESKAN (average reference): " : "VESKAN: ") + said).c_str());
  frontEndScreenChanged();
}

KeyCode readLastKey() {
  KeyCode key = keyReadCode();
  while (keyWaiting()) key = keyReadCode();
  return key;
}

bool escTypedMeanwhile(std::deque<KeyCode>& pending) {
  frontEndScreenChanged();
  while (keyWaiting()) {
    const KeyCode key = keyReadCode();
    if (key == Key::esc) return true;
    pending.push_back(key);
  }
  return false;
}

void keysPutBack(std::deque<KeyCode>& pending) {
  if (pending.empty()) return;
  // Only what is in the buffer already: nothing is waited for.
  while (keyBufferCount() > 0) pending.push_back(keyReadCode());
  for (const KeyCode key : pending) keyPushCode(key);
  pending.clear();
}
