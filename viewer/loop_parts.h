#pragma once
// What the cursor loops of the one-pixel-a-pair matrix and of the overview
// share: the cross-hair that keeps the pixels it covers, texts that paint
// over longer ones, the maps of a pair in windows 2 and 3.
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "montage/montage.h"
#include "run/run_settings.h"
#include "platform/chart.h"
#include "platform/keyboard.h"

inline constexpr int crossHairArm = 5;

// The caption lines, for front ends that cannot show the screen's small print.
enum CaptionLine { titleCaption, readoutCaption, mapsCaption, keysCaption };

// The cross-hair at screen pixel (x, y) and the pixels its two arms cover,
// saved before they are drawn over (-1 for a pixel outside window 1).
struct CrossHair {
  int x = 0, y = 0;
  int underHorizontal[crossHairArm] = {};
  int underVertical[crossHairArm] = {};
};
void crossHairDraw(CrossHair& cross);
void crossHairRestore(const CrossHair& cross);

// Text at a place where `shown` characters of an earlier text stand: a shorter
// text would leave the ends of the longer one beside it, so they go first.
void textOver(double x, double y, std::string_view text, TextAcross across, std::size_t& shown);

// The maps in windows 2 and 3 and the scale they are drawn with.
struct PairMaps {
  float mapScale = 0.5f;
  bool shown = false;
  std::size_t labelLength[2] = {0, 0};  // of the labels under the maps in windows 2 and 3
};
// Draws both maps with their frame numbers in labelFormat; window 1 is
// selected afterwards.
void pairMapsDraw(PairMaps& maps, const Montage& montage, const float* map1, int frame1, const float* map2,
                  int frame2, const char* labelFormat);
// The same with labels of their own under the maps.
void pairMapsDrawLabelled(PairMaps& maps, const Montage& montage, const float* map1, const std::string& label1,
                          const float* map2, const std::string& label2);
// The scale steps stop where the next one would leave the normal float range:
// a scale that reached zero or infinity could never be brought back.
void pairMapsChangeScale(PairMaps& maps, bool strongerContrast);

// What a save did, in words: "WHAT saved as PATHS" (with the cause in
// brackets, a note on where the files went, when there is one) or "WHAT not
// saved: CAUSE".
std::string exportSaid(std::string_view what, bool saved, const std::string& paths, const std::string& cause);
// Says it on standard error, in the maps caption and in the title: standard
// error waits while a terminal holds the screen, so the title and the caption
// say it at once where the front end has them.
void sayExported(const std::string& said, const RunSettings& settings);

// A word on what a key did, in the maps caption and the title, where the
// front end has them.
void sayStatus(const std::string& said, const RunSettings& settings);

// Keys typed faster than the screen follows are dropped: only the last counts.
KeyCode readLastKey();

// Keys typed while something long runs (a drawing, the loading of the files)
// wait their turn in `pending`, in order; true at an Esc, which stops it.
// The screen is shown meanwhile as far as it has come.
bool escTypedMeanwhile(std::deque<KeyCode>& pending);
// The keys held back by escTypedMeanwhile go back to the keyboard, ahead of
// those typed since, for whoever reads keys next.
void keysPutBack(std::deque<KeyCode>& pending);
