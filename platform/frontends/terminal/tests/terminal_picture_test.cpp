/*
 * Plays the renderer's escape sequences back into small models of a terminal and checks what those
 * then show. The fixtures build a picture and a slightly changed copy; render turns them into
 * bytes; feed applies half-block output to a grid of cells, and paint decodes sixel images onto a
 * pixel canvas. An update has to go into a model that already holds the old picture, with its
 * counters set back to zero in between, and the result is compared with the new picture or with a
 * model drawn from nothing. The remaining tests are tables of inputs and expected answers for
 * sizes, layouts, colour choice, advice and terminal replies.
 */
#include "platform/frontends/terminal/terminal_picture.h"

#include <gtest/gtest.h>
#include <sixel/sixel.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {
// ---- fixtures ----

std::unique_ptr<TerminalPicture> blankPicture() {
  // On the heap because the pixel array alone takes graphicsWidth * graphicsHeight bytes, a lot
  // for a stack frame when a test holds several pictures.
  auto picture = std::make_unique<TerminalPicture>();
  std::memset(picture->pixels, 0, sizeof picture->pixels);
  std::memcpy(picture->palette, defaultPalette, sizeof picture->palette);
  return picture;
}

// Something like the viewer's screen: a matrix of many colours with a readout above.
std::unique_ptr<TerminalPicture> matrixPicture() {
  auto picture = blankPicture();
  // The formula gives colours 1 to 14, for example 1120 / 11 = 101, 101 % 14 + 1 = 4 at (112,
  // 112). Colour 15 stays out of the matrix, so a cross-hair drawn in 15 changes each pixel it
  // covers.
  for (int y = 112; y < 368; ++y)
    for (int x = 112; x < 368; ++x) picture->pixels[y][x] = static_cast<std::uint8_t>((x * 7 + y * 3) / 11 % 14 + 1);
  for (int x = 150; x < 330; ++x)
    for (int y = 20; y < 28; ++y) picture->pixels[y][x] = (x + y) % 3 == 0 ? 15 : 0;
  return picture;
}

// The cross-hair moves one pixel to the right and the readout changes.
std::unique_ptr<TerminalPicture> movedCursor(const TerminalPicture& from) {
  auto picture = std::make_unique<TerminalPicture>(from);
  // The arms reach two pixels either way from (201, 240): x 199 to 203 and y 238 to 242. That
  // straddles a cell border in both directions when a cell is 8 x 16 pixels, so an update has to
  // cope with a change spread over neighbouring cells.
  for (int k = 0; k < 5; ++k) {
    picture->pixels[240][201 + k - 2] = 15;
    picture->pixels[240 + k - 2][201] = 15;
  }
  // Two digits of the readout change, with unchanged ones between them.
  for (int x0 : {180, 260})
    for (int x = x0; x < x0 + 16; ++x)
      for (int y = 20; y < 28; ++y) picture->pixels[y][x] = (x + 2 * y) % 4 == 0 ? 15 : 0;
  return picture;
}

// Palette entries hold 6-bit levels as 0x00BBGGRR while the output names 8-bit 0xRRGGBB, so the
// entry is converted before comparing: 0x0000003F becomes 0xFF0000.
std::uint32_t rgbOf(const TerminalPicture& p, int x, int y) { return paletteEntryRgb(p.palette[p.pixels[y][x]]); }

// ---- a terminal model for half-block output ----

struct ModelCell {
  // After a reset the model's current colours are -1 as well, so -1 also stands for the terminal's
  // own colours. The caption tests rely on that.
  int upper = -1, lower = -1;  // colours as sent; -1 never written
  char text = 0;               // a character other than the half block; 0 none
};

// The cursor is 0-based here although the escape sequences count from 1. The model does not wrap
// or scroll: output that would need it fails in feed.
struct TerminalModel {
  int columns, rows;
  std::vector<ModelCell> cells;
  int row = 0, column = 0, foreground = -1, background = -1;
  int cellsWritten = 0;
  TerminalModel(int c, int r) : columns(c), rows(r), cells(static_cast<std::size_t>(c * r)) {}
  ModelCell& at(int r, int c) { return cells[static_cast<std::size_t>(r * columns + c)]; }
};

// Splits the parameters of an escape sequence, with an empty one read as 0: "48;5;196" gives 48,
// 5, 196, and an empty text gives a single 0, so that a bare "ESC [ m" acts as a reset.
std::vector<int> numbers(const std::string& text) {
  std::vector<int> out;
  std::size_t i = 0;
  // The bound includes text.size() so that an empty text and a trailing semicolon still yield
  // their last, empty parameter: "1;" gives 1 and 0.
  while (i <= text.size()) {
    const std::size_t end = text.find(';', i);
    const std::string part = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
    out.push_back(part.empty() ? 0 : std::atoi(part.c_str()));
    if (end == std::string::npos) break;
    i = end + 1;
  }
  return out;
}

// Colours are kept as the terminal would name them: rgb | 1 << 24 for direct colour.
void applySgr(TerminalModel& m, const std::vector<int>& p) {
  // Walks the list by index because an extended colour takes several parameters. In
  // "38;5;196;48;5;21" the 5s must not be read as attributes of their own.
  for (std::size_t i = 0; i < p.size(); ++i) {
    const int v = p[i];
    int* target = nullptr;
    if (v == 0) {
      m.foreground = m.background = -1;
    } else if (v == 38 || v == 48) {
      target = v == 38 ? &m.foreground : &m.background;
      // A 5 is followed by a palette index, otherwise three levels follow. The marker bit 24 keeps
      // direct black, 0x1000000, apart from index 0. The at() calls throw on a sequence cut short,
      // which fails the test.
      if (p.at(i + 1) == 5) {
        *target = p.at(i + 2);
        i += 2;
      } else {
        *target = 1 << 24 | p.at(i + 2) << 16 | p.at(i + 3) << 8 | p.at(i + 4);
        i += 4;
      }
    } else if (v >= 30 && v <= 37) {
      m.foreground = v - 30;
    } else if (v >= 90 && v <= 97) {
      // The bright codes land on 8 to 15, the same numbers the 256-colour form uses for them: 91
      // gives 9.
      m.foreground = v - 90 + 8;
    } else if (v >= 40 && v <= 47) {
      m.background = v - 40;
    } else if (v >= 100 && v <= 107) {
      m.background = v - 100 + 8;
    } else {
      // Bold, reverse and the like would alter how a cell looks in ways the model does not follow,
      // so they count as an error instead of being skipped.
      ADD_FAILURE() << "unexpected SGR " << v;
    }
  }
}

// Returns void because the ASSERT macros need it. A failed one leaves feed alone; the calling test
// goes on with the model as far as it got.
void feed(TerminalModel& m, const std::string& out) {
  std::size_t i = 0;
  while (i < out.size()) {
    if (out[i] == '\033') {
      ASSERT_EQ(out.at(i + 1), '[');
      std::size_t end = i + 2;
      while (end < out.size() && !(out[end] >= 0x40 && out[end] <= 0x7E)) ++end;
      ASSERT_LT(end, out.size());
      const std::string params = out.substr(i + 2, end - i - 2);
      const char final = out[end];
      if (final == 'H') {
        // A missing or zero coordinate means 1, so "ESC [ H" goes to the top-left and "22;1" to
        // row 21, column 0 of the model.
        const std::vector<int> p = numbers(params);
        m.row = p.size() > 0 && p[0] > 0 ? p[0] - 1 : 0;
        m.column = p.size() > 1 && p[1] > 0 ? p[1] - 1 : 0;
      } else if (final == 'J') {
        EXPECT_EQ(params, "2");
        // Erasing fills with the current background, as xterm does. A clear sent while a picture
        // colour is still set would therefore show up as coloured cells beside the picture. The
        // cursor stays where it was.
        for (ModelCell& cell : m.cells) cell = ModelCell{m.background, m.background};
      } else if (final == 'm') {
        applySgr(m, numbers(params));
      } else {
        ADD_FAILURE() << "unexpected sequence final " << final;
      }
      i = end + 1;
      continue;
    }
    bool half = false;
    char text = 0;
    // The half block takes three bytes in UTF-8 but one cell on the screen, so the index moves by
    // three and the column by one.
    if (out.compare(i, 3, "\u2580") == 0) {
      half = true;
      i += 3;
    } else {
      // Newlines, tabs and other control bytes would move the cursor behind the model's back, so
      // plain text has to be printable ASCII.
      ASSERT_TRUE(out[i] >= 0x20 && out[i] < 0x7F) << "at byte " << i;
      text = out[i];
      ++i;
    }
    // A real terminal would wrap or scroll here and spoil the picture; the model reports it
    // instead.
    ASSERT_LT(m.row, m.rows);
    ASSERT_LT(m.column, m.columns);
    // The half block paints its upper half in the foreground and leaves the background below. A
    // blank or a letter has the background in both halves, which is how cells without UTF-8 output
    // are read.
    m.at(m.row, m.column) =
        half ? ModelCell{m.foreground, m.background} : ModelCell{m.background, m.background, text};
    ++m.column;
    // Counts characters sent, so a cell written twice counts twice. Tests set it to 0 before an
    // update to measure that update alone.
    ++m.cellsWritten;
  }
}

TerminalCaps halfBlockCaps(TerminalGraphics graphics, int columns = 100, int rows = 30) {
  TerminalCaps caps;
  caps.columns = columns;
  caps.rows = rows;
  caps.graphics = graphics;
  return caps;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. The string starts
// empty, so an empty result means the renderer sent nothing.
std::string render(const TerminalPicture* shown, const TerminalPicture& next, const TerminalCaps& caps) {
  std::string out;
  EXPECT_EQ(terminalRenderPicture(shown, next, caps, out), 0);
  return out;
}

// 100 x 40 cells leave room for the whole picture at the cell sizes used below, even the smallest
// real one: 7 x 17 gives 700 x 680 pixels.
TerminalCaps sixelCapsFor(int cellWidth, int cellHeight) {
  TerminalCaps caps;
  caps.columns = 100;
  caps.rows = 40;
  caps.graphics = TerminalGraphics::sixel;
  caps.cellWidth = cellWidth;
  caps.cellHeight = cellHeight;
  return caps;
}

// ---- half blocks ----

TEST(TerminalHalfBlocks, PictureKeepsItsShapeAndFitsTheTerminal) {
  // A 4:3 picture in cells twice as high as wide has columns = rows * 8 / 3: 24 rows give 64 and
  // 25 give 66.7, rounded to 67. When the width is the limit, 40 columns give 15 rows. The huge
  // terminal stops at 640 x 240, one half cell for each pixel.
  struct Case {
    int columns, rows, expectedColumns, expectedRows;
  } cases[] = {
      {100, 30, 80, 30}, {80, 24, 64, 24}, {80, 25, 67, 25}, {40, 50, 40, 15}, {2000, 900, 640, 240}, {6, 3, 5, 2}, {5, 3, 0, 0},
  };
  for (const Case& c : cases) {
    const TerminalPictureSize size = terminalHalfBlockSize(c.columns, c.rows);
    EXPECT_EQ(size.columns, c.expectedColumns) << c.columns << " x " << c.rows;
    EXPECT_EQ(size.rows, c.expectedRows) << c.columns << " x " << c.rows;
  }
}

TEST(TerminalHalfBlocks, EachHalfCellShowsTheColourOfItsPixels) {
  // 100 x 30 gives 80 x 30 cells: 8 x 8 pixels for each half of a cell.
  auto picture = blankPicture();
  // The colour steps by one from block to block in both directions, so a picture shifted by a cell
  // or with its halves swapped does not match: cell (0, 0) has colour 0 above and 1 below.
  for (int y = 0; y < graphicsHeight; ++y)
    for (int x = 0; x < graphicsWidth; ++x) picture->pixels[y][x] = static_cast<std::uint8_t>((x / 8 + y / 8) % 16);
  TerminalModel model(100, 30);
  feed(model, render(nullptr, *picture, halfBlockCaps(TerminalGraphics::halfBlockTrueColour)));
  for (int row = 0; row < 30; ++row)
    for (int column = 0; column < 100; ++column) {
      const ModelCell cell = model.at(row, column);
      if (column >= 80) {
        EXPECT_EQ(cell.upper, -1) << "right of the picture the screen is cleared";
        continue;
      }
      // One pixel can stand for the half cell because its 64 pixels are alike. Bit 24 is the mark
      // applySgr puts on direct colours.
      EXPECT_EQ(cell.upper, static_cast<int>(1u << 24 | rgbOf(*picture, column * 8, row * 16))) << row << "," << column;
      EXPECT_EQ(cell.lower, static_cast<int>(1u << 24 | rgbOf(*picture, column * 8, row * 16 + 8))) << row << "," << column;
    }
}

// A half cell over pixels of several colours shows the one of them nearest
// to their mean, never a mix: half red and half blue is no purple, nor the
// palette's grey.
TEST(TerminalHalfBlocks, AHalfCellShowsThePaletteColourNearestItsPixelsMean) {
  auto picture = blankPicture();
  const std::uint32_t redRgb = 0xFF0000, blueRgb = 0x0000FF;
  // A palette of black, red, blue, grey and white only (6-bit levels
  // 0x00BBGGRR, as the screen's palettes hold them), so that no magenta lies
  // between red and blue, as in the matrix's palettes.
  for (std::uint32_t& entry : picture->palette) entry = 0;
  picture->palette[1] = 0x0000003F;  // red
  picture->palette[2] = 0x003F0000;  // blue
  // Grey is the tempting wrong answer. Half red and half blue average about (128, 0, 128), roughly
  // 130 away from this grey but 180 from either red or blue, so a search through the whole palette
  // would choose a colour that no pixel has.
  picture->palette[3] = 0x00202020;  // grey
  picture->palette[4] = 0x003F3F3F;  // white
  auto fill = [&](int column, int top, int columns, std::uint8_t colour) {
    for (int y = top; y < top + 8; ++y)
      for (int x = column * 8; x < column * 8 + columns; ++x) picture->pixels[y][x] = colour;
  };
  fill(0, 0, 4, 1);  // cell 0's upper half: red and blue, four columns each
  for (int y = 0; y < 8; ++y)
    for (int x = 4; x < 8; ++x) picture->pixels[y][x] = 2;
  // The mean of five white and three black columns is about 159, closer to the grey's 130 than to
  // 255. Among the colours present white wins, 96 away against 159 for black.
  fill(1, 0, 5, 4);  // cell 1's upper half: five columns of white, three of black: white, not the grey between
  fill(2, 0, 8, 1);  // cell 2's upper half: all red
  TerminalModel model(100, 30);
  feed(model, render(nullptr, *picture, halfBlockCaps(TerminalGraphics::halfBlockTrueColour)));
  const int upper0 = model.at(0, 0).upper & 0xFFFFFF;
  // Red and blue are equally far from the mean, so either is accepted.
  EXPECT_TRUE(upper0 == int(redRgb) || upper0 == int(blueRgb)) << std::hex << upper0;
  EXPECT_EQ(model.at(0, 1).upper, int(1u << 24 | 0xFFFFFF));
  EXPECT_EQ(model.at(0, 2).upper, int(1u << 24 | redRgb));
  EXPECT_EQ(model.at(0, 0).lower, 1 << 24);
}

TEST(TerminalHalfBlocks, AnUpdateRewritesOnlyChangedCellsAndEndsLikeAFullRedraw) {
  struct Case {
    const char* name;
    TerminalGraphics graphics;
    bool utf8;
  } cases[] = {
      {"true colour", TerminalGraphics::halfBlockTrueColour, true},
      {"256 colours", TerminalGraphics::halfBlock256, true},
      {"16 colours", TerminalGraphics::halfBlock16, true},
      {"no UTF-8", TerminalGraphics::halfBlock256, false},
  };
  auto before = matrixPicture();
  auto after = movedCursor(*before);
  // Differs from the old picture in pixels and palette at once, so the update has to combine both
  // kinds of change.
  auto repainted = std::make_unique<TerminalPicture>(*after);
  repainted->palette[15] = 0x00202020;  // a palette load changes every white cell
  for (const Case& c : cases) {
    for (const TerminalPicture* next : {after.get(), repainted.get()}) {
      TerminalCaps caps = halfBlockCaps(c.graphics);
      caps.utf8 = c.utf8;
      TerminalModel updated(100, 30), fresh(100, 30);
      // The old picture is drawn first and the counter cleared, because an update is right only on
      // a terminal that already shows what it was computed from.
      feed(updated, render(nullptr, *before, caps));
      updated.cellsWritten = 0;
      const std::string update = render(before.get(), *next, caps);
      feed(updated, update);
      feed(fresh, render(nullptr, *next, caps));
      for (int row = 0; row < 30; ++row)
        for (int column = 0; column < 100; ++column) {
          EXPECT_EQ(updated.at(row, column).upper, fresh.at(row, column).upper) << c.name << " " << row << "," << column;
          EXPECT_EQ(updated.at(row, column).lower, fresh.at(row, column).lower) << c.name << " " << row << "," << column;
        }
      if (next == after.get()) {
        // The cross-hair touches at most 2 x 2 cells, each digit of the readout 3 cells of one row.
        // (With few colours a change of a pixel or two may not change the cell at all.)
        if (c.graphics == TerminalGraphics::halfBlockTrueColour) {
          EXPECT_GT(updated.cellsWritten, 0);
        }
        // With 8 x 16 pixel cells the cross-hair lies in columns 24 and 25 of rows 14 and 15. The
        // digits at x 180 to 195 and 260 to 275 lie in columns 22 to 24 and 32 to 34.
        EXPECT_LE(updated.cellsWritten, 4 + 2 * 3) << c.name;
      }
    }
    // An unchanged picture must send no bytes, not even a reset or a cursor move.
    EXPECT_EQ(render(before.get(), *before, halfBlockCaps(c.graphics)), "") << c.name;
  }
}

TEST(TerminalHalfBlocks, TheNearest256ColourComesFromTheCubeOrTheGreyRamp) {
  // Cube levels are 0, 95, 135, 175, 215, 255, so 0xAA5500 takes steps 3, 1, 0: 16 + 3 * 36 + 6 =
  // 130. Grey 0x808080 is exactly step 12 of the ramp, 8 + 12 * 10, hence 244. White lies beyond
  // the ramp's last level, 238, and comes from the cube.
  struct Case {
    std::uint32_t rgb;
    int expected;
  } cases[] = {
      {0x000000, 16},  {0xFFFFFF, 231}, {0xFF0000, 196}, {0x00AA00, 34},  {0xAA5500, 130},
      {0x808080, 244}, {0x080808, 232}, {0xEEEEEE, 255}, {0x5555FF, 63},  {0x2F2F2F, 236},
  };
  for (const Case& c : cases) EXPECT_EQ(terminalNearest256(c.rgb), c.expected) << std::hex << c.rgb;
}

// ---- caption lines ----

TEST(TerminalCaptions, LinesGoBelowThePictureOrBesideAWideOne) {
  // Four lines on 25 rows leave 21 for the picture, so 56 columns. Beside the picture the lines
  // need its 160 columns, one gap, 80 for the text and a free last column, 242 in all, which is
  // why 241 puts them below. On 20 x 5 a single row would be left, too little for a picture.
  struct Case {
    int columns, rows, lines;
    TerminalHalfBlockLayout expected;
  } cases[] = {
      {80, 25, 4, {{56, 21}, 21, 0, 79, 4}},
      {100, 30, 4, {{69, 26}, 26, 0, 99, 4}},
      {100, 30, 0, {{80, 30}, 0, 0, 0, 0}},        // no lines: the picture as before
      {260, 60, 4, {{160, 60}, 0, 161, 98, 4}},    // a line's width free beside the whole picture
      {241, 60, 4, {{149, 56}, 56, 0, 240, 4}},    // one column short of that
      {40, 60, 4, {{40, 15}, 15, 0, 39, 4}},       // a narrow terminal: the lines right under the picture
      {20, 5, 4, {}},                              // too small
  };
  for (const Case& c : cases)
    EXPECT_EQ(terminalHalfBlockLayout(c.columns, c.rows, c.lines), c.expected)
        << c.columns << " x " << c.rows << ", " << c.lines << " lines";
}

std::string rowText(TerminalModel& m, int row) {
  std::string text;
  // Half blocks and cells not written read as blanks, and trailing blanks are dropped, so a row
  // compares equal whether its tail was erased or left alone.
  for (int column = 0; column < m.columns; ++column) text += m.at(row, column).text ? m.at(row, column).text : ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

void setCaption(TerminalPicture& picture, int line, const char* text) {
  std::memset(picture.captions.lines[line], 0, sizeof picture.captions.lines[line]);
  std::strncpy(picture.captions.lines[line], text, screenCaptionLength);
  if (line >= picture.captions.count) picture.captions.count = line + 1;
}

TEST(TerminalCaptions, LinesAreTextInTheTerminalsColoursAndOnlyChangedOnesAreRewritten) {
  auto before = matrixPicture();
  setCaption(*before, 0, "Correlation Matrix: A.ASC across, B.ASC up");
  setCaption(*before, 1, "X:  12  Y:   7  C: -0.873   file 1 frame 12, file 2 frame 7");
  setCaption(*before, 3, std::string(120, 'k').c_str());  // longer than the terminal is wide
  // This size puts the picture in rows 0 to 20 and the four lines in rows 21 to 24, the rows
  // checked below.
  const TerminalCaps caps = halfBlockCaps(TerminalGraphics::halfBlock256, 80, 25);
  TerminalModel model(80, 25);
  feed(model, render(nullptr, *before, caps));
  EXPECT_EQ(rowText(model, 21), "Correlation Matrix: A.ASC across, B.ASC up");
  EXPECT_EQ(rowText(model, 22), "X:  12  Y:   7  C: -0.873   file 1 frame 12, file 2 frame 7");
  EXPECT_EQ(rowText(model, 23), "");
  EXPECT_EQ(rowText(model, 24), std::string(79, 'k')) << "cut before the last column";
  for (int column = 0; column < 80; ++column) {
    EXPECT_EQ(model.at(22, column).lower, -1) << "the terminal's own colours";
    EXPECT_TRUE(model.at(20, column).text == 0 || model.at(20, column).text == ' ') << "no text over the picture";
  }

  // The cross-hair moves: the readout line changes and gets shorter.
  auto after = movedCursor(*before);
  // One character shorter than before, as the minus sign is gone. Unless the old last character is
  // blanked, it stays behind the new text.
  setCaption(*after, 1, "X:  13  Y:   7  C: 0.873   file 1 frame 13, file 2 frame 7");
  model.cellsWritten = 0;
  const std::string update = render(before.get(), *after, caps);
  // Clearing the screen would make the result look right but redraw everything.
  EXPECT_EQ(update.find("\033[2J"), std::string::npos);
  feed(model, update);
  EXPECT_EQ(rowText(model, 22), "X:  13  Y:   7  C: 0.873   file 1 frame 13, file 2 frame 7");
  EXPECT_EQ(rowText(model, 21), "Correlation Matrix: A.ASC across, B.ASC up");
  EXPECT_LE(model.cellsWritten, 10 + 60) << "the picture's few cells and the one line";
  EXPECT_EQ(render(after.get(), *after, caps), "");

  // Another line moves the picture up: everything is drawn again.
  auto more = std::make_unique<TerminalPicture>(*after);
  setCaption(*more, 4, "matrix saved");
  TerminalModel updated(80, 25), fresh(80, 25);
  feed(updated, render(nullptr, *after, caps));
  feed(updated, render(after.get(), *more, caps));
  feed(fresh, render(nullptr, *more, caps));
  for (int row = 0; row < 25; ++row) {
    EXPECT_EQ(rowText(updated, row), rowText(fresh, row)) << row;
    for (int column = 0; column < 80; ++column)
      EXPECT_EQ(updated.at(row, column).upper, fresh.at(row, column).upper) << row << "," << column;
  }
  EXPECT_EQ(rowText(fresh, 24), "matrix saved");

  // Sixel shows the screen as it is: the lines add nothing.
  auto plain = std::make_unique<TerminalPicture>(*before);
  plain->captions = ScreenCaptions{};
  // Compares the bytes themselves: captions must not influence sixel output at all.
  EXPECT_EQ(render(nullptr, *before, sixelCapsFor(10, 20)), render(nullptr, *plain, sixelCapsFor(10, 20)));
}

// A help page stands for the screen: its lines alone, in the terminal's
// font; after it the picture is drawn whole again.
TEST(TerminalCaptions, APageIsWrittenAsTextInsteadOfThePicture) {
  auto matrix = matrixPicture();
  setCaption(*matrix, 0, "Correlation Matrix: A.ASC across, B.ASC up");
  auto help = std::make_unique<TerminalPicture>(*matrix);
  const char* lines[] = {"VESKAN help: the correlation matrix"};
  const std::string longLine(120, 'k');
  help->captions.pageCount = 3;
  std::strncpy(help->captions.page[0], lines[0], screenCaptionLength);
  std::strncpy(help->captions.page[2], longLine.c_str(), screenCaptionLength);
  const TerminalCaps caps = halfBlockCaps(TerminalGraphics::halfBlock256, 80, 25);
  TerminalModel model(80, 25);
  feed(model, render(nullptr, *matrix, caps));
  feed(model, render(matrix.get(), *help, caps));
  EXPECT_EQ(rowText(model, 0), "VESKAN help: the correlation matrix");
  EXPECT_EQ(rowText(model, 2), std::string(79, 'k')) << "cut before the last column";
  // An upper half of -1 means the cell was cleared or written in the terminal's own colours, so
  // nothing of the matrix shows through.
  for (int row = 0; row < 25; ++row)
    for (int column = 0; column < 80; ++column) EXPECT_EQ(model.at(row, column).upper, -1) << row << "," << column;
  EXPECT_EQ(render(help.get(), *help, caps), "");
  // Back to the matrix: as a fresh drawing of it.
  TerminalModel fresh(80, 25);
  // The same model goes on from the help page, so page text that the redraw fails to remove is
  // found by the comparison.
  feed(model, render(help.get(), *matrix, caps));
  feed(fresh, render(nullptr, *matrix, caps));
  for (int row = 0; row < 25; ++row) {
    EXPECT_EQ(rowText(model, row), rowText(fresh, row)) << row;
    for (int column = 0; column < 80; ++column)
      EXPECT_EQ(model.at(row, column).upper, fresh.at(row, column).upper) << row << "," << column;
  }
}

// ---- colours ----

TEST(TerminalColours, TheModeFollowsWhatTheTerminalSays) {
  // The facts are COLORTERM, XTERM_VERSION, TMUX, the colour count and the direct colour flag. The
  // cases pin their rank: truecolor wins over a count of 8, an unknown COLORTERM value is ignored,
  // xterm or tmux lifts 8 to 256, and empty strings count as not set.
  struct Case {
    const char* name;
    TerminalColourFacts facts;
    TerminalGraphics expected;
  } cases[] = {
      {"COLORTERM truecolor", {"truecolor", nullptr, nullptr, 8, false}, TerminalGraphics::halfBlockTrueColour},
      {"COLORTERM 24bit", {"24bit", nullptr, nullptr, 256, false}, TerminalGraphics::halfBlockTrueColour},
      {"terminfo RGB", {nullptr, nullptr, nullptr, 16777216, true}, TerminalGraphics::halfBlockTrueColour},
      {"COLORTERM something else", {"yes", nullptr, nullptr, 256, false}, TerminalGraphics::halfBlock256},
      {"terminfo 256", {nullptr, nullptr, nullptr, 256, false}, TerminalGraphics::halfBlock256},
      {"plain xterm", {nullptr, "XTerm(390)", nullptr, 8, false}, TerminalGraphics::halfBlock256},
      {"tmux as screen", {nullptr, nullptr, "/tmp/tmux-1/default,1,0", 8, false}, TerminalGraphics::halfBlock256},
      {"TERM=xterm elsewhere", {nullptr, nullptr, nullptr, 8, false}, TerminalGraphics::halfBlock16},
      {"empty XTERM_VERSION", {"", "", "", 16, false}, TerminalGraphics::halfBlock16},
      {"no colours at all", {nullptr, nullptr, nullptr, 0, false}, TerminalGraphics::halfBlock16},
  };
  for (const Case& c : cases) EXPECT_EQ(terminalHalfBlockColours(c.facts), c.expected) << c.name;
}

TEST(TerminalColours, TheNearestOf16KeepsAClearHue) {
  // By plain distance 0xFFBFBF is about 60 from xterm's grey 0xE5E5E5 but 270 from pure red, so
  // the nearest colour would lose the hue. Its channels spread by 64; those of 0xD0D8D0 by 8,
  // which still counts as grey.
  struct Case {
    std::uint32_t rgb;
    int expected;
  } cases[] = {
      {0xFFBFBF, 9},   // light red: bright red, not xterm's grey 7
      {0xBFBFFF, 12},  // light blue: bright blue
      {0x9A0000, 1},   // dark red stays red
      {0x00009E, 4},
      {0x000000, 0}, {0xFFFFFF, 15}, {0x808080, 8}, {0xE0E0E0, 7},
      {0x3C3C3C, 0},   // a dark grey
      {0xD0D8D0, 7},   // a trace of green is still grey
  };
  for (const Case& c : cases) EXPECT_EQ(terminalNearest16(c.rgb), c.expected) << std::hex << c.rgb;
}

TEST(TerminalSixelAdvice, NamesTheWayToSixelOfTheTerminalAtHand) {
  // The facts are the sixel reply, TERM, XTERM_VERSION, TMUX and the VTE version. Inside tmux the
  // advice must be about tmux even though the xterm variable is set too.
  struct Case {
    const char* name;
    TerminalSixelFacts facts;
    const char* says;  // nullptr: nothing
  } cases[] = {
      {"sixel but too few pixels", {true, "xterm", "XTerm(390)", nullptr, nullptr}, "a larger window or a smaller font"},
      {"xterm", {false, "xterm", "XTerm(390)", nullptr, nullptr}, "'xterm -ti vt340' or with the resource 'XTerm*decTerminalID: vt340'"},
      {"tmux inside xterm", {false, "tmux-256color", "XTerm(390)", "/tmp/tmux-1/default,1,0", nullptr}, "tmux 3.4 or later built with sixel"},
      {"a VTE terminal", {false, "xterm-256color", nullptr, nullptr, "7600"}, "the README lists"},
      {"another xterm-like terminal", {false, "xterm-256color", nullptr, nullptr, nullptr}, "the README lists"},
      {"the Linux console", {false, "linux", nullptr, nullptr, nullptr}, nullptr},
      {"nothing known", {false, nullptr, "", "", ""}, nullptr},
  };
  for (const Case& c : cases) {
    const std::string advice = terminalSixelAdvice(c.facts);
    if (!c.says) {
      EXPECT_EQ(advice, "") << c.name;
      continue;
    }
    // Looks for the telling part alone, so the wording around it may change without breaking the
    // test.
    EXPECT_NE(advice.find(c.says), std::string::npos) << c.name << ": " << advice;
    EXPECT_EQ(advice.find('\n'), std::string::npos) << c.name << ": one line";
  }
}

// ---- sixel ----

struct Canvas {
  std::vector<std::uint32_t> rgb = std::vector<std::uint32_t>(graphicsWidth * graphicsHeight, 0xFFFFFFFF);
  // These two measure how much was sent: a pixel covered by two images counts twice.
  int images = 0;
  int pixelsPainted = 0;
};

// Decodes every image of the output and paints it where the cursor stood.
void paint(Canvas& canvas, const std::string& out, const TerminalCaps& caps) {
  // Kept 1-based as in the sequences. An image sent before any cursor move is taken to start at
  // the top-left.
  int row = 1, column = 1;
  std::size_t i = 0;
  while (i < out.size()) {
    ASSERT_EQ(out[i], '\033') << "at byte " << i;
    if (out.compare(i, 2, "\033P") == 0) {
      const std::size_t end = out.find("\033\\", i);
      ASSERT_NE(end, std::string::npos);
      std::string image = out.substr(i, end + 2 - i);
      unsigned char* pixels = nullptr;
      unsigned char* palette = nullptr;
      int width = 0, height = 0, colours = 0;
      // The decoder allocates both the pixel indices and the palette; with no allocator passed
      // they come from malloc, hence the std::free below.
      ASSERT_TRUE(SIXEL_SUCCEEDED(sixel_decode_raw(reinterpret_cast<unsigned char*>(image.data()),
                                                   static_cast<int>(image.size()), &pixels, &width, &height,
                                                   &palette, &colours, nullptr)));
      // A cursor at row 2 with 20-pixel cells puts the image at y = 20. The cell size must be the
      // one given to the renderer, or the images land elsewhere.
      const int left = (column - 1) * caps.cellWidth, top = (row - 1) * caps.cellHeight;
      // Sixel data comes in bands of six lines, so an image may reach past the picture's lower
      // edge; the overhang is dropped and not counted.
      for (int y = 0; y < height && top + y < graphicsHeight; ++y)
        for (int x = 0; x < width && left + x < graphicsWidth; ++x) {
          const int index = pixels[y * width + x];
          canvas.rgb[static_cast<std::size_t>((top + y) * graphicsWidth + left + x)] =
              static_cast<std::uint32_t>(palette[3 * index] << 16 | palette[3 * index + 1] << 8 | palette[3 * index + 2]);
          ++canvas.pixelsPainted;
        }
      std::free(pixels);
      std::free(palette);
      ++canvas.images;
      i = end + 2;
      continue;
    }
    ASSERT_EQ(out.at(i + 1), '[');
    std::size_t end = i + 2;
    while (end < out.size() && !(out[end] >= 0x40 && out[end] <= 0x7E)) ++end;
    ASSERT_LT(end, out.size());
    // Other sequences are stepped over without effect. A clear does not wipe the canvas, so what
    // was painted before stays.
    if (out[end] == 'H') {
      const std::vector<int> p = numbers(out.substr(i + 2, end - i - 2));
      row = p.size() > 0 && p[0] > 0 ? p[0] : 1;
      column = p.size() > 1 && p[1] > 0 ? p[1] : 1;
    }
    i = end + 1;
  }
}

// Sixel colours go through percentages, so a level may be off by a little.
void expectShows(const Canvas& canvas, const TerminalPicture& picture) {
  int wrong = 0;
  for (int y = 0; y < graphicsHeight; ++y)
    for (int x = 0; x < graphicsWidth; ++x) {
      const std::uint32_t want = rgbOf(picture, x, y);
      const std::uint32_t got = canvas.rgb[static_cast<std::size_t>(y * graphicsWidth + x)];
      bool close = true;
      // One percent is about 2.55 levels, so rounding moves a level slightly: 85 becomes 33 %,
      // which is 84 again. Three levels of slack cover that.
      for (int shift : {0, 8, 16}) close = close && std::abs(int(want >> shift & 0xFF) - int(got >> shift & 0xFF)) <= 3;
      // Details are printed for the first five pixels; the rest are counted, so a wholly wrong
      // picture does not bury the log.
      if (!close && ++wrong <= 5) ADD_FAILURE() << "pixel " << x << "," << y << std::hex << " want " << want << " got " << got;
    }
  EXPECT_EQ(wrong, 0);
}

TerminalCaps sixelCaps(int cellWidth, int cellHeight) { return sixelCapsFor(cellWidth, cellHeight); }

TEST(TerminalSixel, TheFirstPictureIsTheWholeFramebufferExactly) {
  auto picture = matrixPicture();
  Canvas canvas;
  paint(canvas, render(nullptr, *picture, sixelCaps(10, 20)), sixelCaps(10, 20));
  EXPECT_EQ(canvas.images, 1);
  expectShows(canvas, *picture);
}

TEST(TerminalSixel, AnUpdateSendsOnlyTheChangedBandsOfCellRows) {
  // Cell sizes that do and do not divide the picture, and one that is not a multiple of six.
  const int cellSizes[][2] = {{10, 20}, {7, 17}, {9, 18}};
  auto before = matrixPicture();
  auto after = movedCursor(*before);
  for (const auto& size : cellSizes) {
    const TerminalCaps caps = sixelCaps(size[0], size[1]);
    Canvas canvas;
    paint(canvas, render(nullptr, *before, caps), caps);
    canvas.images = canvas.pixelsPainted = 0;
    paint(canvas, render(before.get(), *after, caps), caps);
    expectShows(canvas, *after);
    // The readout at y 20 to 27 falls in cell row 1 at all three sizes. The cross-hair at y 238 to
    // 242 covers rows 11 and 12 when cells are 20 high, and these neighbours must go out as one
    // image.
    EXPECT_EQ(canvas.images, 2) << "the readout and the cross-hair lie in separate cell rows";
    // The limit is 15360 pixels. Bands over the full width would take 640 * 60 = 38400 with
    // 20-pixel cells, so the update has to be narrowed in width as well.
    EXPECT_LT(canvas.pixelsPainted, graphicsWidth * graphicsHeight / 20) << size[0] << "x" << size[1];
  }
  EXPECT_EQ(render(before.get(), *before, sixelCaps(10, 20)), "");
}

TEST(TerminalSixel, WithoutTheCellSizeEveryChangeRepaintsTheWholePicture) {
  auto before = matrixPicture();
  auto after = movedCursor(*before);
  const TerminalCaps caps = sixelCaps(0, 0);
  Canvas canvas;
  // The old picture is not painted first, so the update alone must fill the canvas. Painting with
  // 1 x 1 cells makes an image placed away from the top-left come out shifted; a size of 0 would
  // hide that.
  paint(canvas, render(before.get(), *after, caps), sixelCaps(1, 1));
  EXPECT_EQ(canvas.images, 1);
  expectShows(canvas, *after);
}

TEST(TerminalSixel, APaletteChangeRepaintsEverything) {
  auto before = matrixPicture();
  auto after = std::make_unique<TerminalPicture>(*before);
  // The pixels stay the same, so comparing colour indices alone would find nothing to send.
  after->palette[3] = 0x00112233;
  const TerminalCaps caps = sixelCaps(10, 20);
  Canvas canvas;
  paint(canvas, render(before.get(), *after, caps), caps);
  // Equality also rules out overlapping images, since these would count pixels twice.
  EXPECT_EQ(canvas.pixelsPainted, graphicsWidth * graphicsHeight);
  expectShows(canvas, *after);
}

// ---- replies to the start-up queries ----

TEST(TerminalReplies, SixelSupportAndCellSizeAreRead) {
  // A cell size report gives the height before the width: "6;20;10t" is 10 wide and 20 high. In
  // the attributes reply the first number is the terminal's class, so a 4 means sixel from the
  // second place on. Without the final c the reply is incomplete and its 4 is not believed.
  struct Case {
    const char* bytes;
    bool complete, sixel;
    int cellWidth, cellHeight;
  } cases[] = {
      {"\033[?62;4;6;22c", true, true, 0, 0},
      {"\033[6;20;10t\033[?63;1;2;4c", true, true, 10, 20},
      {"\033[?1;2c", true, false, 0, 0},
      {"\033[?4c", true, false, 0, 0},  // class 4 alone names no feature
      {"\033[?64;1;4", false, false, 0, 0},
      {"junk\033[\033[?62;4c", true, true, 0, 0},
      {"\033[4;480;640t\033[?62;9c", true, false, 0, 0},  // a window size report is not a cell size
      {"", false, false, 0, 0},
  };
  for (const Case& c : cases) {
    const TerminalReplies replies = terminalParseReplies(c.bytes);
    EXPECT_EQ(replies.complete, c.complete) << c.bytes + 1;
    EXPECT_EQ(replies.sixel, c.sixel) << c.bytes + 1;
    EXPECT_EQ(replies.cellWidth, c.cellWidth) << c.bytes + 1;
    EXPECT_EQ(replies.cellHeight, c.cellHeight) << c.bytes + 1;
  }
}
}  // namespace
