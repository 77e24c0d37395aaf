// A small program on the terminal front end for the end-to-end test of the
// graphics screen: g shows a picture, x changes a corner of it, t goes back to
// the text screen, p turns the two halves into the light ends of a red-blue
// scale, q quits.
#include <cstdint>

#include "platform/console.h"
#include "platform/frontend.h"
#include "platform/frontends/terminal/terminal.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/text_screen.h"

namespace {
void drawText() {
  textSetColour(14);
  textSetPosition(3, 10);
  textWrite("\xC9\xCD\xCD\xCD\xCD\xBB");
  textSetPosition(4, 10);
  textWrite("\xBA TEXT SCREEN \xBA");
  textSetColour(7);
  textSetPosition(5, 10);
}

void drawPicture() {
  // Left half red, right half blue: colours 4 and 1 of the PC palette.
  for (int y = 0; y < graphicsHeight; ++y)
    for (int x = 0; x < graphicsWidth; ++x) {
      screenSetColour(x < graphicsWidth / 2 ? 4 : 1);
      screenPlot(x, y);
    }
}

void whiteCorner() {
  screenSetColour(15);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) screenPlot(x, y);
}
// Light red and light blue, 6-bit levels: hues that 16 colours turn grey unless they keep them.
void lightEnds() {
  std::uint32_t table[16];
  for (int i = 0; i < 16; ++i) table[i] = defaultPalette[i];
  table[4] = 0x2F2F3F;
  table[1] = 0x3F2F2F;
  screenSetPalette(table);
}
}  // namespace

int main() {
  if (terminalStart() != FrontEndStart::started) return 2;
  screenClear();
  drawText();
  for (;;) {
    const KeyCode key = keyReadCode();
    if (key == 'g' && screenSetMode(graphicsMode)) drawPicture();
    if (key == 'x' && screenMode() == graphicsMode) whiteCorner();
    if (key == 'p' && screenMode() == graphicsMode) lightEnds();
    if (key == 't') screenSetMode(startupMode);
    if (key == 'q') {
      screenClear();
      consoleExit(0);
    }
  }
}
