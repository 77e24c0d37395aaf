#include "shell/form_help.h"

#include <cstdio>

#include "forms/text_place.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "platform/text_screen.h"
#include "run/run_request.h"
#include "shell/form_layout.h"
#include "viewer/matrix_help.h"
#include "viewer/run_words.h"

namespace {
constexpr int headingColour = 14, bodyColour = 7, titleColour = 12, warningColour = 12, noteColour = 14,
              promptColour = 10;

std::string trimmed(std::string_view value) {
  const std::size_t first = value.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(withoutTrailingBlanks(value.substr(first)));
}

// A value F10 will refuse, and why.  Appended piece by piece: GCC 12 sees a
// false overlap in "'" + text.
std::string refused(std::string_view value, std::string_view why) {
  std::string text(1, '\'');
  text += trimmed(value);
  text += "' (";
  text += why;
  text += ')';
  return text;
}

// The value as F10 will read it, or what is wrong with it.
std::string paletteSetting(const std::string& value) {
  const auto palette = readFieldInteger(value);
  if (!palette || *palette < 1 || *palette > 6) return refused(value, "not 1 to 6");
  return std::to_string(*palette) + " (" + paletteNames[*palette - 1] + ")";
}

std::string enhancementSetting(const std::string& value) {
  const auto enhancement = readFieldReal(value);
  if (!enhancement || !(*enhancement > 0.0f)) return refused(value, "not a positive number");
  return trimmed(value);
}

std::string polaritySetting(const std::string& value) {
  const char answer = value.empty() ? '\0' : value.front();
  if (answer == 'Y' || answer == 'y') return "on";
  if (answer == 'N' || answer == 'n') return "off";
  return refused(value, "neither y nor n");
}

}  // namespace

std::vector<HelpLine> formHelpLines(const RunParameters& p) {
  std::vector<HelpLine> lines = {
      {titleColour, "VESKAN help: the parameter form"},
      {headingColour, "Keys"},
      {bodyColour, "  Up Down Enter PgUp PgDn   another field     Left Right Home End  in the field"},
      {bodyColour, "  typing overwrites; Ins inserts a blank, Del and Bksp delete"},
      {bodyColour, "  Ctrl+K  Ctrl+U            blank the field from the cursor on / all of it"},
      {bodyColour, "  F2                        choose a file (file fields) or from a list"},
      {bodyColour, "  F10 (Esc stops loading)   start the run     Esc  quit     F1  this help"},
      {headingColour, "Fields"},
      {bodyColour, "  Input file 1, 2   the two data sets: text frame files or recordings"},
      {bodyColour, "  Frames            frames of each file, one pixel each on the matrix screen"},
      {bodyColour, "  Montage file      the channels and where their electrodes lie on the head"},
      {bodyColour, "  Palette           1 to 6: the colours of the matrix and the maps"},
      {bodyColour, "  Enhancement       exponent on the correlations before they are coloured"},
      {bodyColour, "  Polarity on       y: the sign counts; n: maps of opposite sign are alike"},
      {headingColour, "Settings"},
      {bodyColour, "  Palette " + paletteSetting(p.values[Field::palette])},
      {bodyColour, "  Enhancement " + enhancementSetting(p.values[Field::enhancement]) + ", polarity " +
                       polaritySetting(p.values[Field::polarity])},
      {bodyColour, p.settings.averageReference ? "  Average reference on: each map less its mean (C is Pearson's r)"
                                      : "  Average reference off (--average-reference turns it on)"},
      {bodyColour, preparationSetting(p.settings.preparation)},
  };
  if (!p.lastFailure.empty()) {
    const std::vector<std::string> cause = helpWrapped("The last run failed: " + p.lastFailure, helpWidth);
    for (std::size_t i = 0; i < cause.size() && i < 2; ++i) lines.push_back({warningColour, cause[i]});
  }
  const auto frames = readFieldInteger(p.values[Field::frames]);
  if (const std::string note = framesBeyondScreenNote(frames ? *frames : 0); !note.empty())
    for (const std::string& line : helpWrapped(note, helpWidth)) lines.push_back({noteColour, line});
  return lines;
}

void showFormHelp(const RunParameters& parameters) {
  TextScreen& screen = textScreen();
  const TextScreen saved = screen;
  textSetColour(bodyColour);
  textSetBackground(0);
  screenClear();
  screen.cursorVisible = false;
  int row = 1;
  for (const HelpLine& line : formHelpLines(parameters)) {
    if (row >= textRows - 1) break;
    textSetColour(line.colour);
    writeAt(row, 2, line.text);
    ++row;
  }
  textSetColour(promptColour);
  writeAt(textRows, 2, "Press any key to return to the form");
  frontEndScreenChanged();
  keyReadCode();
  screen = saved;
  frontEndScreenChanged();
}
