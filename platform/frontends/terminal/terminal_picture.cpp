#include "platform/frontends/terminal/terminal_picture.h"

#include <sixel/sixel.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/cp437.h"

namespace {
// The picture is put at the terminal's top-left, like the text screen.
constexpr char resetAttributes[] = "\033[0m";

// The colours xterm gives the 16 basic indices; terminals differ a little, but
// nearest-colour choices come out the same for the PC palette.
constexpr std::uint32_t basicColours[16] = {
    0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5,
    0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

// Channel values of the 6 x 6 x 6 colour cube that occupies indices 16 to 231. The first step is
// 95 and the others are 40, which is why nearestCubeLevel treats the low end separately.
constexpr int cubeLevels[6] = {0, 95, 135, 175, 215, 255};

int red(std::uint32_t rgb) { return static_cast<int>((rgb >> 16) & 0xFF); }
int green(std::uint32_t rgb) { return static_cast<int>((rgb >> 8) & 0xFF); }
int blue(std::uint32_t rgb) { return static_cast<int>(rgb & 0xFF); }

// Squared distance is enough for comparing candidates. Its maximum, 3 * 255 * 255 = 195075, fits
// an int.
int distance2(std::uint32_t a, std::uint32_t b) {
  const int dr = red(a) - red(b), dg = green(a) - green(b), db = blue(a) - blue(b);
  return dr * dr + dg * dg + db * db;
}

// Thresholds are the midpoints between cube levels: 47.5 between 0 and 95, 115 between 95 and 135,
// then one every 40. So 154 gives 119 / 40 = 2 (level 135), 155 gives 3 (level 175), and 255 gives
// 5.
int nearestCubeLevel(int v) {
  if (v < 48) return 0;
  if (v < 115) return 1;
  return (v - 35) / 40;
}

// Spread between the strongest and weakest channel: 0 for a pure grey, up to 255 for a full
// colour.
int chroma(std::uint32_t rgb) {
  return std::max({red(rgb), green(rgb), blue(rgb)}) - std::min({red(rgb), green(rgb), blue(rgb)});
}

// Below this spread of the channels a colour reads as a grey.
constexpr int clearHue = 48;

// Hue in degrees, 0 for a grey.
double hueOf(std::uint32_t rgb) {
  const int r = red(rgb), g = green(rgb), b = blue(rgb);
  const int high = std::max({r, g, b}), spread = chroma(rgb);
  // Must come before the divisions by spread below.
  if (spread == 0) return 0;
  double hue;
  if (high == r)
    hue = 60.0 * (g - b) / spread;
  else if (high == g)
    hue = 120.0 + 60.0 * (b - r) / spread;
  else
    hue = 240.0 + 60.0 * (r - g) / spread;
  // Reds leaning to blue come out negative: 0xFF0080 gives 60 * (0 - 128) / 255, about -30, which
  // becomes about 330.
  return hue < 0 ? hue + 360 : hue;
}

// Takes the shorter way round the circle: 350 and 10 differ by 340 directly, but by 20 across
// zero.
double hueDistance(double a, double b) {
  const double d = std::fabs(a - b);
  return d > 180 ? 360 - d : d;
}

// A colour as the terminal is told it: 24-bit RGB or a colour index.
int terminalColour(std::uint32_t rgb, TerminalGraphics graphics) {
  switch (graphics) {
    case TerminalGraphics::halfBlockTrueColour:
      return static_cast<int>(rgb);
    case TerminalGraphics::halfBlock256:
      return terminalNearest256(rgb);
    default:
      return terminalNearest16(rgb);
  }
}

// Sixteen bytes hold the longest int with its sign and terminator; the terminator is not appended.
void appendNumber(std::string& out, int n) {
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%d", n);
  out.append(text, static_cast<std::size_t>(length));
}

// One SGR parameter group selecting colour c as foreground (base 30) or background (base 40).
void appendColour(std::string& out, int c, int base, TerminalGraphics graphics) {
  if (graphics == TerminalGraphics::halfBlockTrueColour) {
    appendNumber(out, base + 8);
    out += ";2;";
    appendNumber(out, red(static_cast<std::uint32_t>(c)));
    out += ';';
    appendNumber(out, green(static_cast<std::uint32_t>(c)));
    out += ';';
    appendNumber(out, blue(static_cast<std::uint32_t>(c)));
  } else if (graphics == TerminalGraphics::halfBlock256) {
    appendNumber(out, base + 8);
    out += ";5;";
    appendNumber(out, c);
  } else {
    // The bright colours 8 to 15 have their own codes, 60 above the basic ones: colour 9 is 91 as
    // foreground and 101 as background.
    appendNumber(out, c < 8 ? base + c : base + 60 + c - 8);
  }
}

// Row and column count from 1 here, as the terminal does, while the render loops count from 0;
// callers add the 1.
void appendCursorTo(std::string& out, int row, int column) {
  out += "\033[";
  appendNumber(out, row);
  out += ';';
  appendNumber(out, column);
  out += 'H';
}

bool samePalette(const TerminalPicture& a, const TerminalPicture& b) {
  return std::memcmp(a.palette, b.palette, sizeof a.palette) == 0;
}

// ---- half blocks ----

struct Span {
  int begin, end;  // source pixels [begin, end)
};

// Divides extent into count spans without gaps or overlaps, because each end is computed exactly
// as the next begin. Ten pixels in three spans give 0-3, 3-6 and 6-10. A span is empty only where
// count exceeds extent.
Span spanOf(int index, int count, int extent) { return Span{index * extent / count, (index + 1) * extent / count}; }

// The colours of a source rectangle: how many pixels have each index.
struct ColourCounts {
  int counts[16] = {};
  void add(const TerminalPicture& picture, Span xs, Span ys) {
    for (int y = ys.begin; y < ys.end; ++y)
      for (int x = xs.begin; x < xs.end; ++x) ++counts[picture.pixels[y][x] & 15];
  }
};

// A rectangle shrunk to one cell half shows the one of its colours nearest
// to the mean of its pixels, 0x00RRGGBB: never a mix (a mean of red and blue
// would be a purple the picture does not have), and a colour that covers
// most of the rectangle wins.  Of equally near colours the one that covers
// more, then the lower index.
std::uint32_t cellColour(const ColourCounts& c, const std::uint32_t rgb[16]) {
  long long r = 0, g = 0, b = 0, n = 0;
  for (int i = 0; i < 16; ++i) {
    r += static_cast<long long>(c.counts[i]) * red(rgb[i]);
    g += static_cast<long long>(c.counts[i]) * green(rgb[i]);
    b += static_cast<long long>(c.counts[i]) * blue(rgb[i]);
    n += c.counts[i];
  }
  if (n == 0) return 0;
  int best = -1;
  long long bestDistance = 0;
  for (int i = 0; i < 16; ++i) {
    if (c.counts[i] == 0) continue;
    // Distances in units of 1/n of a level, squared: whole numbers throughout.
    const long long dr = static_cast<long long>(red(rgb[i])) * n - r, dg = static_cast<long long>(green(rgb[i])) * n - g,
                    db = static_cast<long long>(blue(rgb[i])) * n - b;
    const long long distance = dr * dr + dg * dg + db * db;
    if (best < 0 || distance < bestDistance || (distance == bestDistance && c.counts[i] > c.counts[best])) {
      best = i;
      bestDistance = distance;
    }
  }
  return rgb[best];
}

// Compares stored palette indices, one byte per pixel, so equality means equal colours only while
// both pictures have the same palette.
bool sameRectangle(const TerminalPicture& a, const TerminalPicture& b, Span xs, Span ys) {
  for (int y = ys.begin; y < ys.end; ++y)
    if (std::memcmp(&a.pixels[y][xs.begin], &b.pixels[y][xs.begin], static_cast<std::size_t>(xs.end - xs.begin)) != 0)
      return false;
  return true;
}

// What one character cell shows, in the terminal's own colour numbers. Two cells with equal looks
// are indistinguishable on the screen, even if their pixels differ.
struct CellLook {
  int upper, lower;  // terminal colours
  bool operator==(const CellLook&) const = default;
};

CellLook lookOf(const TerminalPicture& picture, const std::uint32_t rgb[16], Span xs, Span upper, Span lower,
                const TerminalCaps& caps) {
  ColourCounts top, bottom;
  top.add(picture, xs, upper);
  bottom.add(picture, xs, lower);
  if (!caps.utf8) {
    // A blank shows one colour: the most frequent of the whole cell.
    ColourCounts both = top;
    for (int i = 0; i < 16; ++i) both.counts[i] += bottom.counts[i];
    const int c = terminalColour(cellColour(both, rgb), caps.graphics);
    return CellLook{c, c};
  }
  return CellLook{terminalColour(cellColour(top, rgb), caps.graphics),
                  terminalColour(cellColour(bottom, rgb), caps.graphics)};
}

// The caption lines in the terminal's default colours.  Over an older line
// only the cells from the first to the last that differ are written, blanks
// where the older line was longer.
void renderCaptions(const TerminalPicture* shown, const TerminalPicture& next, const TerminalHalfBlockLayout& layout,
                    bool& attributesKnown, std::string& out) {
  for (int line = 0; line < layout.captionLines; ++line) {
    const char* text = next.captions.lines[line];
    // Without an older picture the screen has just been cleared, so the old line counts as blank.
    const char* before = shown ? shown->captions.lines[line] : "";
    const std::size_t width = static_cast<std::size_t>(layout.captionWidth);
    const std::size_t length = std::min(std::strlen(text), width);
    const std::size_t covered = std::min(std::strlen(before), width);
    const auto cell = [](const char* s, std::size_t n, std::size_t i) { return i < n ? s[i] : ' '; };
    // Cells past the end of a line compare as blanks. From "SCORE 10" to "SCORE 12" only cell 7 is
    // rewritten; from "READY" to "GO" all five are, the last three as blanks.
    std::size_t first = 0, end = std::max(length, covered);
    while (first < end && cell(text, length, first) == cell(before, covered, first)) ++first;
    while (end > first && cell(text, length, end - 1) == cell(before, covered, end - 1)) --end;
    if (first == end) continue;
    appendCursorTo(out, layout.captionRow + line + 1, layout.captionColumn + static_cast<int>(first) + 1);
    // The picture cells may have left colours set. Once reset, the flag is cleared so that later
    // lines do not reset again.
    if (attributesKnown) out += resetAttributes;
    attributesKnown = false;
    for (std::size_t i = first; i < end; ++i) out += cell(text, length, i);
  }
}

// A page that stands for the screen: its lines from the top left in the
// terminal's own colours and font, cut before the last column (a character
// there would wrap, or scroll on the last line) and the last rows that do not fit.
void renderPage(const TerminalPicture& next, const TerminalCaps& caps, std::string& out) {
  out += "\033[0m\033[H\033[2J";
  const int lines = std::min(next.captions.pageCount, caps.rows);
  for (int line = 0; line < lines; ++line) {
    const char* text = next.captions.page[line];
    const std::size_t length = std::min(std::strlen(text), static_cast<std::size_t>(std::max(0, caps.columns - 1)));
    if (length == 0) continue;
    appendCursorTo(out, line + 1, 1);
    out.append(text, length);
  }
}

void renderHalfBlocks(const TerminalPicture* shown, const TerminalPicture& next, const TerminalCaps& caps,
                      std::string& out) {
  if (next.captions.pageCount > 0) {
    const bool samePage = shown && shown->captions.pageCount == next.captions.pageCount &&
                          std::memcmp(shown->captions.page, next.captions.page, sizeof next.captions.page) == 0;
    if (!samePage) renderPage(next, caps, out);
    return;
  }
  // Coming back from a page, nothing of the picture is left on the terminal.
  if (shown && shown->captions.pageCount > 0) shown = nullptr;
  const TerminalHalfBlockLayout layout = terminalHalfBlockLayout(caps.columns, caps.rows, next.captions.count);
  // Lines that come or go move the picture: everything is drawn again.
  if (shown && terminalHalfBlockLayout(caps.columns, caps.rows, shown->captions.count) != layout) shown = nullptr;
  const TerminalPictureSize size = layout.picture;
  if (!shown) out += "\033[0m\033[H\033[2J";
  if (size.columns == 0) return;
  std::uint32_t nextRgb[16], shownRgb[16];
  for (int i = 0; i < 16; ++i) {
    nextRgb[i] = paletteEntryRgb(next.palette[i]);
    if (shown) shownRgb[i] = paletteEntryRgb(shown->palette[i]);
  }
  const bool paletteKept = shown && samePalette(*shown, next);
  // What the terminal is set to, so that runs of equal colours cost nothing.
  int foreground = -1, background = -1;
  bool attributesKnown = false;
  int cursorRow = -1, cursorColumn = -1;
  for (int row = 0; row < size.rows; ++row) {
    const Span upper = spanOf(2 * row, 2 * size.rows, graphicsHeight);
    const Span lower = spanOf(2 * row + 1, 2 * size.rows, graphicsHeight);
    const Span both{upper.begin, lower.end};
    for (int column = 0; column < size.columns; ++column) {
      const Span xs = spanOf(column, size.columns, graphicsWidth);
      if (paletteKept && sameRectangle(*shown, next, xs, both)) continue;
      const CellLook look = lookOf(next, nextRgb, xs, upper, lower, caps);
      if (shown && lookOf(*shown, shownRgb, xs, upper, lower, caps) == look) continue;
      if (row != cursorRow || column != cursorColumn) appendCursorTo(out, row + 1, column + 1);
      const bool blank = look.upper == look.lower;
      const bool needForeground = !blank && (!attributesKnown || foreground != look.upper);
      const bool needBackground = !attributesKnown || background != look.lower;
      if (needForeground || needBackground) {
        out += "\033[";
        if (needForeground) appendColour(out, look.upper, 30, caps.graphics);
        if (needForeground && needBackground) out += ';';
        if (needBackground) appendColour(out, look.lower, 40, caps.graphics);
        out += 'm';
        if (needForeground) foreground = look.upper;
        if (needBackground) background = look.lower;
        attributesKnown = true;
      }
      if (blank)
        out += ' ';
      else
        appendUtf8(out, U'\u2580');
      cursorRow = row;
      cursorColumn = column + 1;
    }
  }
  renderCaptions(shown, next, layout, attributesKnown, out);
  if (attributesKnown || !shown) out += resetAttributes;
}

// ---- sixel ----

struct SixelSink {
  std::string* out;
};

// libsixel hands over the encoded image through this callback; priv is the sink passed to
// sixel_output_new.
int sixelWrite(char* data, int size, void* priv) {
  static_cast<SixelSink*>(priv)->out->append(data, static_cast<std::size_t>(size));
  return 0;
}

struct Rectangle {
  int left, top, right, bottom;  // pixels, exclusive right and bottom
};

// Encodes one rectangle of the picture as a sixel image at the cursor.
int appendSixel(const TerminalPicture& picture, Rectangle r, std::string& out) {
  // The rectangle must be non-empty and lie inside the picture. Its pixels are copied into a
  // buffer without gaps between rows, because the encoder is given only a width and a height.
  const int width = r.right - r.left, height = r.bottom - r.top;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
          picture.pixels[r.top + y][r.left + x] & 15;
  unsigned char palette[16 * 3];
  for (int i = 0; i < 16; ++i) {
    const std::uint32_t rgb = paletteEntryRgb(picture.palette[i]);
    palette[3 * i] = static_cast<unsigned char>(red(rgb));
    palette[3 * i + 1] = static_cast<unsigned char>(green(rgb));
    palette[3 * i + 2] = static_cast<unsigned char>(blue(rgb));
  }
  SixelSink sink{&out};
  sixel_output_t* output = nullptr;
  sixel_dither_t* dither = nullptr;
  // Stays -1 until encoding succeeds. After a failure out may already hold part of an image, which
  // the caller has to cut off.
  int result = -1;
  if (SIXEL_SUCCEEDED(sixel_output_new(&output, sixelWrite, &sink, nullptr)) &&
      SIXEL_SUCCEEDED(sixel_dither_new(&dither, 16, nullptr))) {
    // Keeps the control codes to 7-bit escape forms; single bytes above 127 would clash with UTF-8
    // output.
    sixel_output_set_8bit_availability(output, 0);
    sixel_dither_set_palette(dither, palette);
    sixel_dither_set_pixelformat(dither, SIXEL_PIXELFORMAT_PAL8);
    if (SIXEL_SUCCEEDED(sixel_encode(pixels.data(), width, height, 0, dither, output))) result = 0;
  }
  // Either object may be missing if its creation failed, so each is released on its own.
  if (dither) sixel_dither_unref(dither);
  if (output) sixel_output_unref(output);
  return result;
}

// Finds the columns that enclose all changes in rows top to bottom - 1. Both left and right are
// inclusive, and they are set only when the result is true.
bool rowsDiffer(const TerminalPicture& a, const TerminalPicture& b, int top, int bottom, int& left, int& right) {
  bool any = false;
  for (int y = top; y < bottom; ++y) {
    if (std::memcmp(a.pixels[y], b.pixels[y], graphicsWidth) == 0) continue;
    // The scans from both sides need no bounds check: the row is known to differ, so each stops at
    // a differing pixel.
    int x0 = 0;
    while (a.pixels[y][x0] == b.pixels[y][x0]) ++x0;
    int x1 = graphicsWidth - 1;
    while (a.pixels[y][x1] == b.pixels[y][x1]) --x1;
    left = any ? std::min(left, x0) : x0;
    right = any ? std::max(right, x1) : x1;
    any = true;
  }
  return any;
}

int renderSixel(const TerminalPicture* shown, const TerminalPicture& next, const TerminalCaps& caps,
                std::string& out) {
  // Remembered so that a failure can remove everything this call appended.
  const std::size_t before = out.size();
  const bool cellsKnown = caps.cellWidth > 0 && caps.cellHeight > 0;
  // A palette change recolours pixels whose indices stayed the same, so comparing indices would
  // miss them and the whole image is sent.
  if (!shown || !samePalette(*shown, next) || !cellsKnown) {
    // Without the cell size an image can only be placed at the top-left.
    if (shown && !cellsKnown && std::memcmp(shown->pixels, next.pixels, sizeof next.pixels) == 0 &&
        samePalette(*shown, next))
      return 0;
    if (!shown) out += "\033[0m\033[H\033[2J";
    // With an older picture on the screen the new image is drawn straight over it, without
    // clearing first.
    out += "\033[H";
    if (appendSixel(next, Rectangle{0, 0, graphicsWidth, graphicsHeight}, out) != 0) {
      out.resize(before);
      return -1;
    }
    return 0;
  }
  // Bands of whole cell rows, each as wide as its changes, starting at a cell.
  const int cw = caps.cellWidth, ch = caps.cellHeight;
  // Rounds up so that a partial cell row at the bottom gets a band: 480 pixels in cells of 18 make
  // 27 bands.
  const int bandCount = (graphicsHeight + ch - 1) / ch;
  int band = 0;
  while (band < bandCount) {
    int left = 0, right = 0;
    if (!rowsDiffer(*shown, next, band * ch, std::min(graphicsHeight, (band + 1) * ch), left, right)) {
      ++band;
      continue;
    }
    const int first = band;
    int l = 0, r = 0;
    // Joins adjacent changed bands into one image as wide as their widest extent. The separate l
    // and r keep the collected bounds from being overwritten by the next band's.
    while (band + 1 < bandCount &&
           rowsDiffer(*shown, next, (band + 1) * ch, std::min(graphicsHeight, (band + 2) * ch), l, r)) {
      left = std::min(left, l);
      right = std::max(right, r);
      ++band;
    }
    // An image can only start at a character cell, so left is rounded down and right up to cell
    // edges. With cells 10 wide, changes in columns 37 to 52 give 30 to 60, the right edge
    // exclusive.
    Rectangle rect{left / cw * cw, first * ch, std::min(graphicsWidth, (right / cw + 1) * cw),
                   std::min(graphicsHeight, (band + 1) * ch)};
    // Whole sixel rows of true pixels, so that no terminal paints a background
    // over the rows below a partial last one.
    const int height = rect.bottom - rect.top;
    // A sixel row is 6 pixels high, so a band of 16 becomes (16 + 5) / 6 * 6 = 18. The extra rows
    // come from the new picture and are therefore correct to paint; the picture's bottom limits
    // them.
    rect.bottom = std::min(graphicsHeight, rect.top + (height + 5) / 6 * 6);
    appendCursorTo(out, first + 1, left / cw + 1);
    if (appendSixel(next, rect, out) != 0) {
      // Bands already encoded in this call go too, so the caller never gets half an update.
      out.resize(before);
      return -1;
    }
    ++band;
  }
  return 0;
}

// Reads "ESC [ [?] p1 ; p2 ... final" at text[at]; returns the final byte or 0.
char parseControlSequence(std::string_view text, std::size_t& at, bool& question, int params[8], int& count) {
  question = false;
  count = 0;
  std::size_t i = at + 2;
  if (i < text.size() && text[i] == '?') {
    question = true;
    ++i;
  }
  int value = 0;
  bool digits = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      // Digits beyond this limit are ignored, which keeps value below 1000000 and prevents
      // overflow on garbage input.
      if (value < 100000) value = value * 10 + (c - '0');
      digits = true;
    } else if (c == ';') {
      // An omitted parameter before a semicolon counts as 0, while one missing just before the
      // final byte is not counted. Parameters after the eighth are dropped.
      if (count < 8) params[count++] = digits ? value : 0;
      value = 0;
      digits = false;
    } else if (c >= 0x40 && c <= 0x7E) {
      if (digits && count < 8) params[count++] = value;
      at = i;
      return c;
    } else {
      break;
    }
  }
  // Not a sequence: go on scanning from the byte that broke it off.
  at = i - 1;
  return 0;
}
}  // namespace

// Takes a snapshot that the caller can keep and later pass as the old picture. The copy lengths
// are those of TerminalPicture, so its arrays must match the framebuffer's in layout.
void terminalPictureCapture(TerminalPicture& picture) {
  const Framebuffer& fb = framebuffer();
  std::memcpy(picture.pixels, fb.pixels, sizeof picture.pixels);
  std::memcpy(picture.palette, fb.palette, sizeof picture.palette);
  picture.captions = screenCaptions();
}

// Keeps a 4:3 picture on cells twice as high as wide, which makes 8 columns for every 3 rows. A
// terminal of 80 x 24 gives 24 rows and 193 / 3 = 64 columns; 80 x 50 is limited by its width to
// 30 rows and 80 columns. The limit of graphicsHeight / 2 leaves at least one pixel row for each
// half cell.
TerminalPictureSize terminalHalfBlockSize(int terminalColumns, int terminalRows) {
  const int rows = std::min({terminalRows, graphicsHeight / 2, terminalColumns * 3 / 8});
  const int columns = (8 * rows + 1) / 3;
  if (rows < 2 || columns < 4) return TerminalPictureSize{0, 0};
  return TerminalPictureSize{columns, rows};
}

// Places the captions to the right of the full-size picture if they fit there, and otherwise below
// a smaller one. Rows and columns count from 0.
TerminalHalfBlockLayout terminalHalfBlockLayout(int terminalColumns, int terminalRows, int captionLines) {
  TerminalHalfBlockLayout layout;
  const TerminalPictureSize whole = terminalHalfBlockSize(terminalColumns, terminalRows);
  if (captionLines <= 0 || whole.columns == 0) {
    layout.picture = whole;
    return layout;
  }
  // The last column stays free: a character there leaves some terminals
  // waiting to wrap, and the next one would scroll the screen.
  if (terminalColumns - whole.columns - 2 >= terminalCaptionWidth && terminalRows >= captionLines) {
    layout.picture = whole;
    layout.captionColumn = whole.columns + 1;
  } else {
    // Two caption lines on 80 x 24 leave 22 rows, so the picture shrinks to 59 x 22 and the
    // captions start at row 22.
    layout.picture = terminalHalfBlockSize(terminalColumns, terminalRows - captionLines);
    if (layout.picture.columns == 0) return TerminalHalfBlockLayout{};
    layout.captionRow = layout.picture.rows;
  }
  layout.captionWidth = terminalColumns - layout.captionColumn - 1;
  layout.captionLines = captionLines;
  return layout;
}

// Tests the strongest evidence first and falls back to 16 colours. Missing and empty variables
// count as not set.
TerminalGraphics terminalHalfBlockColours(const TerminalColourFacts& facts) {
  const auto is = [](const char* value, const char* expected) { return value && std::strcmp(value, expected) == 0; };
  if (is(facts.colorTerm, "truecolor") || is(facts.colorTerm, "24bit") || facts.terminfoDirectColour)
    return TerminalGraphics::halfBlockTrueColour;
  // xterm (since long before any version still in use) and tmux take 256
  // colours even under a description such as plain "xterm" that names 8.
  if (facts.terminfoColours >= 256 || (facts.xtermVersion && *facts.xtermVersion) || (facts.tmux && *facts.tmux))
    return TerminalGraphics::halfBlock256;
  return TerminalGraphics::halfBlock16;
}

// Plain distance would turn dark colours into black or grey, so a clearly coloured input is
// matched by hue first. For 0x550000 black is nearer (7225 against 14400), but only the two reds
// share its hue, and the darker one, index 1, wins.
int terminalNearest16(std::uint32_t rgb) {
  const bool hued = chroma(rgb) >= clearHue;
  const double hue = hueOf(rgb);
  // The nearest hue among the colourful basic colours, then the nearest colour of that hue.
  double bestHue = 360;
  if (hued)
    for (const std::uint32_t basic : basicColours)
      if (chroma(basic) >= clearHue) bestHue = std::min(bestHue, hueDistance(hue, hueOf(basic)));
  int best = -1;
  for (int i = 0; i < 16; ++i) {
    // At least one colour passes, since bestHue was taken from this same table. For a greyish
    // input nothing is skipped and all 16 compete by distance.
    if (hued && (chroma(basicColours[i]) < clearHue || hueDistance(hue, hueOf(basicColours[i])) > bestHue)) continue;
    if (best < 0 || distance2(rgb, basicColours[i]) < distance2(rgb, basicColours[best])) best = i;
  }
  return best;
}

// Picks the message for why sixel was not used, or an empty string when there is nothing to
// suggest. The order matters: a shell inside tmux can still carry the outer terminal's variables,
// so tmux is tested before xterm.
std::string terminalSixelAdvice(const TerminalSixelFacts& facts) {
  const auto set = [](const char* value) { return value && *value; };
  if (facts.sixelReplied)
    return "the graphics screen was drawn in half blocks: this terminal has sixel, but fewer than 640 x 480 "
           "pixels above its last line; a larger window or a smaller font shows it exactly";
  if (set(facts.tmux))
    return "the graphics screen was drawn in half blocks: inside tmux, sixel needs tmux 3.4 or later built with "
           "sixel support, in a terminal that has sixel itself (the README lists how)";
  if (set(facts.xtermVersion))
    return "the graphics screen was drawn in half blocks: xterm shows it exactly as sixel when started as "
           "'xterm -ti vt340' or with the resource 'XTerm*decTerminalID: vt340'";
  if (set(facts.vteVersion) || (facts.term && std::strncmp(facts.term, "xterm", 5) == 0))
    return "the graphics screen was drawn in half blocks: this terminal did not say it has sixel; the README lists "
           "the terminals that have it and how to turn it on";
  return "";
}

// Compares the best cube colour with the best of the 24 greys at indices 232 to 255. 0x555555 is
// 300 away from cube level 95 but 27 from grey level 88, giving index 240; 0xAA5500 stays in the
// cube as 16 + 36 * 3 + 6 * 1 + 0 = 130.
int terminalNearest256(std::uint32_t rgb) {
  const int r = nearestCubeLevel(red(rgb)), g = nearestCubeLevel(green(rgb)), b = nearestCubeLevel(blue(rgb));
  const std::uint32_t cube = static_cast<std::uint32_t>(cubeLevels[r] << 16 | cubeLevels[g] << 8 | cubeLevels[b]);
  const int mean = (red(rgb) + green(rgb) + blue(rgb)) / 3;
  // The greys run from 8 to 238 in steps of 10; adding 5 rounds to the nearest, and the clamp
  // covers means beyond either end.
  const int step = std::clamp((mean - 8 + 5) / 10, 0, 23);
  const int level = 8 + 10 * step;
  const std::uint32_t grey = static_cast<std::uint32_t>(level << 16 | level << 8 | level);
  if (distance2(rgb, grey) < distance2(rgb, cube)) return 232 + step;
  return 16 + 36 * r + 6 * g + b;
}

// Returns 0, or -1 when sixel encoding fails, in which case out is as it was before the call. Half
// blocks cannot fail. Captions are drawn only with half blocks.
int terminalRenderPicture(const TerminalPicture* shown, const TerminalPicture& next, const TerminalCaps& caps,
                          std::string& out) {
  if (caps.graphics == TerminalGraphics::sixel) return renderSixel(shown, next, caps, out);
  renderHalfBlocks(shown, next, caps, out);
  return 0;
}

// Scans everything received so far and keeps no state between calls, so a reply cut off at the end
// is simply not reported. Other bytes, such as typed keys, are skipped. "ESC [ ? 62 ; 4 c" sets
// complete and sixel; "ESC [ 6 ; 20 ; 10 t" gives cells 20 high and 10 wide.
TerminalReplies terminalParseReplies(std::string_view bytes) {
  TerminalReplies replies;
  for (std::size_t at = 0; at + 1 < bytes.size(); ++at) {
    if (bytes[at] != '\033' || bytes[at + 1] != '[') continue;
    bool question = false;
    int params[8];
    int count = 0;
    const char final = parseControlSequence(bytes, at, question, params, count);
    if (final == 'c' && question) {
      replies.complete = true;
      // The first parameter is the terminal class; the rest are its features.
      for (int i = 1; i < count; ++i)
        if (params[i] == 4) replies.sixel = true;
    } else if (final == 't' && !question && count == 3 && params[0] == 6) {
      // The reply names the height before the width.
      replies.cellHeight = params[1];
      replies.cellWidth = params[2];
    }
  }
  return replies;
}
