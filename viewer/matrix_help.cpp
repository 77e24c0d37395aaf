#include "viewer/matrix_help.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/font.h"
#include "platform/frontend.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/screen_captions.h"
#include "viewer/run_words.h"
#include "viewer/viewer.h"

const char* const paletteNames[6] = {"Light blue <-> light red",     "Dark  blue <-> dark  red",
                                     "Light blue <-> light red (W)", "Dark  blue <-> dark  red (W)",
                                     "Gray scale",                   "Black and White"};

std::string framesBeyondScreenNote(long long framesAsked) {
  if (framesAsked <= maxFrames) return {};
  char text[128];
  std::snprintf(text, sizeof text,
                "%lld frames asked for, the screen shows at most %d; veskan --batch handles any number",
                framesAsked, maxFrames);
  return text;
}

std::vector<std::string> helpWrapped(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t space = text.find(' ', at);
    const std::string word = text.substr(at, space == std::string::npos ? std::string::npos : space - at);
    at = space == std::string::npos ? text.size() : space + 1;
    if (word.empty()) continue;
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word.substr(0, width);
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::vector<std::string> matrixHelpLines(const RunSettings& settings, int framesUsed, int framesAsked, int block) {
  const int palette = settings.paletteIndex >= 0 && settings.paletteIndex < 6 ? settings.paletteIndex : 0;
  char settingsLine[160];
  std::snprintf(settingsLine, sizeof settingsLine, "  Palette %d (%s), enhancement %.3f, polarity %s",
                palette + 1, paletteNames[palette], double(settings.enhancement), settings.polarityOn ? "on" : "off");
  char framesLine[64];
  std::snprintf(framesLine, sizeof framesLine, "  Frames shown: %d of each file", framesUsed);
  std::vector<std::string> lines = {
      "VESKAN help: the correlation matrix",
      "",
      "One pixel for each pair of frames: file 1 across (from the left), file 2 up",
      "(from the bottom).  The readout above the matrix names the pair under the",
      "cross-hair:",
      "  X  the frame of file 1 (the column), from 0",
      "  Y  the frame of file 2 (the row), from 0",
      "  C  the spatial correlation of the two maps, -1 to 1: the mean product over",
      "     the used channels of maps scaled to a root mean square of 1.  With the",
      "     average reference each map first loses its mean over those channels,",
      "     which makes C their Pearson correlation.  Polarity off: its magnitude,",
      "     so that maps of opposite sign count as alike.",
      "",
      "Colours: the highest correlations take the palette's first colours, the",
      "lowest its last; the enhancement is an exponent on C before it is coloured.",
      "",
      "The maps (Enter): the upper window shows frame X of file 1, the lower one",
      "frame Y of file 2, each interpolated over the montage's grid of the head,",
      "seven colour steps on each side of zero; + and - make the steps narrower",
      "(stronger contrast) or wider.  The number under a map is its frame.",
      "",
      "Keys",
      "  arrows        move the cross-hair one frame; Ctrl+arrows ten frames",
      "  Enter         draw the maps of the pair        + -  their contrast",
      "  S             save the matrix as NAME-veskan-K.npy and .png beside file 1",
      "  M             save the pair's maps as NAME-veskan-maps-K.png beside them",
      "  K             microstate classes along the axes, their maps on Enter",
      "                (with --clusters=K or --templates=FILE)",
      "  G             each file's GFP along its axis",
      "  Esc           back to the form                 F1   this help",
      "",
      "Settings",
      settingsLine,
      settings.averageReference ? "  Average reference on: each map less its mean (C is Pearson's r)"
                                : "  Average reference off (--average-reference turns it on)",
      preparationSetting(settings.preparation),
      framesLine,
  };
  if (block > 0) {
    // More frames than pixels: the first paragraph and the keys change.
    char blockLine[96];
    std::snprintf(blockLine, sizeof blockLine, "More frames than pixels: a pixel is the mean C of %d x %d pairs", block,
                  block);
    lines[2] = blockLine;
    lines[3] = "(a block; the last ones may be smaller).  The readout names the block's";
    lines[4] = "frames (first-last) and its mean C; Enter draws the maps of its first pair.";
    const auto keys = std::find(lines.begin(), lines.end(), "Keys");
    if (keys != lines.end()) {
      const auto at = keys + 1;
      *at = "  arrows        move one pixel (Ctrl ten); at a zoomed view's edge it pans";
      *(at + 2) = "  S             save the view's values (.npy) and the screen (.png)";
      lines.insert(at + 1, "  PgUp PgDn     zoom in (about the cross-hair) and out    Home  overview");
    }
  }
  if (const std::string note = framesBeyondScreenNote(framesAsked); !note.empty()) {
    lines.push_back("");
    for (const std::string& line : helpWrapped(note, helpWidth)) lines.push_back(line);
  }
  lines.push_back("");
  lines.push_back("Press any key to return to the matrix");
  return lines;
}

namespace {
constexpr int helpLeft = 16, helpTop = 12, helpLineHeight = 11;
constexpr int helpBackground = 0, helpText = 15;  // every palette keeps these for background and text

void drawHelpText(Framebuffer& fb, int x, int y, const std::string& text) {
  for (const char ch : text) {
    if (x + 8 > graphicsWidth) return;
    const std::uint8_t* glyph = fontGlyph8x8(static_cast<std::uint8_t>(ch));
    for (int r = 0; r < 8 && y + r < graphicsHeight; ++r)
      for (int b = 0; b < 8; ++b)
        fb.pixels[y + r][x + b] = (glyph[r] & (0x80 >> b)) ? helpText : helpBackground;
    x += 8;
  }
}
}  // namespace

void showMatrixHelp(const RunSettings& settings, int framesUsed, int framesAsked, int block) {
  Framebuffer& fb = framebuffer();
  const auto saved = std::make_unique<Framebuffer>(fb);
  for (auto& row : fb.pixels)
    for (auto& pixel : row) pixel = helpBackground;
  int y = helpTop;
  const std::vector<std::string> lines = matrixHelpLines(settings, framesUsed, framesAsked, block);
  // Where the screen's small font would be unreadable, the terminal writes the page in its own.
  screenSetPage(lines);
  for (const std::string& line : lines) {
    if (y + 8 > graphicsHeight) break;
    drawHelpText(fb, helpLeft, y, line);
    y += helpLineHeight;
  }
  // The caption lines say what is on the screen too.
  const ScreenCaptions captions = screenCaptions();
  for (int line = 0; line < captions.count; ++line) screenSetCaption(line, "");
  if (captions.count >= 2) {
    screenSetCaption(0, "Help: X is a frame of file 1, Y one of file 2, C the correlation of their maps");
    screenSetCaption(1, "Press any key to return to the matrix");
  }
  frontEndScreenChanged();
  keyReadCode();
  screenSetPage({});
  fb = *saved;
  for (int line = 0; line < captions.count; ++line) screenSetCaption(line, captions.lines[line]);
  frontEndScreenChanged();
}
