#pragma once
// The graphics screen as terminal output.  Everything here is a pure function
// of what the terminal shows now, what it should show and what it can do, so
// that the bytes can be tested and measured without a terminal.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/graphics.h"
#include "platform/screen_captions.h"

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
  // it each cell is a blank in one colour for both halves.
  bool utf8 = true;
};

// What the terminal shows of the graphics screen: colour indices and palette,
// and the caption lines that half blocks write as text.
struct TerminalPicture {
  std::uint8_t pixels[graphicsHeight][graphicsWidth];
  std::uint32_t palette[16];
  ScreenCaptions captions;
};

void terminalPictureCapture(TerminalPicture& picture);

// The cell rectangle a half-block picture occupies at the terminal's top-left:
// as large as fits while keeping the 4:3 shape (a cell is taken to be twice as
// high as wide).  Zero when the terminal is too small to show anything.
struct TerminalPictureSize {
  int columns;
  int rows;
  bool operator==(const TerminalPictureSize&) const = default;
};
TerminalPictureSize terminalHalfBlockSize(int terminalColumns, int terminalRows);

// Where half blocks put the picture and its caption lines: the lines below
// the picture, which gives up rows for them, or beside it where the terminal
// is wide enough to leave a whole line's width free.  A zero-sized picture:
// the terminal is too small.
inline constexpr int terminalCaptionWidth = 80;
struct TerminalHalfBlockLayout {
  TerminalPictureSize picture{0, 0};
  int captionRow = 0, captionColumn = 0;  // 0-based cell of the first line's start
  int captionWidth = 0;                   // cells a line may take
  int captionLines = 0;
  bool operator==(const TerminalHalfBlockLayout&) const = default;
};
TerminalHalfBlockLayout terminalHalfBlockLayout(int terminalColumns, int terminalRows, int captionLines);

// Appends the bytes that turn a terminal showing `shown` (nullptr: anything at
// all) into one showing `next`.  With `shown` given only what changed is sent
// where the terminal allows it.  Leaves the attributes reset; the cursor ends
// anywhere.  Returns 0, or -1 when the sixel encoder failed (out is then as it
// was).
int terminalRenderPicture(const TerminalPicture* shown, const TerminalPicture& next, const TerminalCaps& caps,
                          std::string& out);

// How many colours half blocks may use, from what the environment and the
// terminal description say.
struct TerminalColourFacts {
  const char* colorTerm = nullptr;     // $COLORTERM
  const char* xtermVersion = nullptr;  // $XTERM_VERSION, which only xterm sets
  const char* tmux = nullptr;          // $TMUX
  int terminfoColours = 0;             // the description's colour count
  bool terminfoDirectColour = false;   // its RGB or Tc flag
};
TerminalGraphics terminalHalfBlockColours(const TerminalColourFacts& facts);

// The index of the 16 basic colours (ANSI order) a colour is drawn in: the
// nearest, but a colour of clear hue keeps its hue, so that the light ends of
// a red-blue scale do not both turn grey.
int terminalNearest16(std::uint32_t rgb);

// What to tell the user, once the shell has the screen back, when the picture
// was drawn in half blocks on a terminal that may show sixel: how to turn it
// on.  Empty when there is nothing useful to say.
struct TerminalSixelFacts {
  bool sixelReplied = false;  // the terminal said it has sixel (then the picture did not fit)
  const char* term = nullptr;
  const char* xtermVersion = nullptr;
  const char* tmux = nullptr;
  const char* vteVersion = nullptr;
};
std::string terminalSixelAdvice(const TerminalSixelFacts& facts);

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
