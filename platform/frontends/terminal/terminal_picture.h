#pragma once
// The graphics screen as terminal output.  Everything here is a pure function
// of what the terminal shows now, what it should show and what it can do, so
// that the bytes can be tested and measured without a terminal.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/graphics.h"

enum class TerminalGraphics {
  halfBlock16,         // upper half block, the 16 basic colours
  halfBlock256,        // upper half block, nearest of the 256 xterm colours
  halfBlockTrueColour, // upper half block, 24-bit colour
  sixel,               // the exact picture as sixel images
};

struct TerminalCaps {
  int columns = 80;
  int rows = 24;
  TerminalGraphics graphics = TerminalGraphics::halfBlock256;
  // Pixel size of one character cell; 0 when the terminal did not tell.  Sixel
  // updates of part of the picture need it to place an image at a cell.
  int cellWidth = 0;
  int cellHeight = 0;
  // Whether the half-block character can be written (a UTF-8 locale); without
  // it each cell is a blank in the average colour of its two halves.
  bool utf8 = true;
};

// What the terminal shows of the graphics screen: colour indices and palette.
struct TerminalPicture {
  std::uint8_t pixels[graphicsHeight][graphicsWidth];
  std::uint32_t palette[16];
};

void terminalPictureCapture(TerminalPicture& picture);

// The cell rectangle a half-block picture occupies at the terminal's top-left:
// as large as fits while keeping the 4:3 shape (a cell is taken to be twice as
// high as wide).  Zero when the terminal is too small to show anything.
struct TerminalPictureSize {
  int columns;
  int rows;
};
TerminalPictureSize terminalHalfBlockSize(int terminalColumns, int terminalRows);

// Appends the bytes that turn a terminal showing `shown` (nullptr: anything at
// all) into one showing `next`.  With `shown` given only what changed is sent
// where the terminal allows it.  Leaves the attributes reset; the cursor ends
// anywhere.  Returns 0, or -1 when the sixel encoder failed (out is then as it
// was).
int terminalRenderPicture(const TerminalPicture* shown, const TerminalPicture& next, const TerminalCaps& caps,
                          std::string& out);

// The 256-colour index nearest to an 0x00RRGGBB colour among the colour cube
// and the grey ramp (16..255), whose levels do not depend on the user's theme.
int terminalNearest256(std::uint32_t rgb);

// What a terminal answered to the capability queries sent at start.
struct TerminalReplies {
  bool complete = false;  // the device attributes reply arrived
  bool sixel = false;     // attribute 4 among them
  int cellWidth = 0;      // from a cell size report, 0 when none came
  int cellHeight = 0;
};
// Parses the bytes read after "ESC [ 16 t" and "ESC [ c" were sent.
TerminalReplies terminalParseReplies(std::string_view bytes);
