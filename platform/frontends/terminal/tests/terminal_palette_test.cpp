// Every colour of the viewer's palettes as each colour mode of the half blocks
// draws it, read back from the escape sequences as a terminal would show them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/frontends/terminal/terminal_picture.h"
#include "matrix/correlation.h"

namespace {
int channel(std::uint32_t rgb, int shift) { return static_cast<int>(rgb >> shift & 0xFF); }

int chromaOf(std::uint32_t rgb) {
  const int r = channel(rgb, 16), g = channel(rgb, 8), b = channel(rgb, 0);
  return std::max({r, g, b}) - std::min({r, g, b});
}

double hueOf(std::uint32_t rgb) {
  const double r = channel(rgb, 16), g = channel(rgb, 8), b = channel(rgb, 0);
  const double hue = std::atan2(std::sqrt(3.0) * (g - b), 2 * r - g - b) * 180 / M_PI;
  return hue < 0 ? hue + 360 : hue;
}

// xterm's default colours for the 16 basic indices, in ANSI order: what plain
// xterm draws for SGR 40..47 and 100..107.
constexpr std::uint32_t xtermBasic[16] = {
    0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5,
    0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

std::uint32_t xterm256(int index) {
  if (index < 16) return xtermBasic[index];
  if (index >= 232) {
    const std::uint32_t level = static_cast<std::uint32_t>(8 + 10 * (index - 232));
    return level << 16 | level << 8 | level;
  }
  const int cube = index - 16;
  const auto level = [](int step) { return static_cast<std::uint32_t>(step == 0 ? 0 : 55 + 40 * step); };
  return level(cube / 36) << 16 | level(cube / 6 % 6) << 8 | level(cube % 6);
}

// The background colour the first colour-setting SGR of the output names.
std::uint32_t shownBackground(const std::string& out) {
  for (std::size_t at = out.find("\033["); at != std::string::npos; at = out.find("\033[", at + 1)) {
    const std::size_t end = out.find_first_of("mHJ", at + 2);
    if (end == std::string::npos || out[end] != 'm') continue;
    const std::string params = out.substr(at + 2, end - at - 2);
    if (params.empty() || params == "0") continue;
    // The background is the last group: "48;2;R;G;B", "48;5;N", "4N" or "10N".
    const std::size_t group = std::min(params.rfind("48;"), params.size());
    if (group < params.size()) {
      int a = 0, b = 0, c = 0, d = 0;
      if (std::sscanf(params.c_str() + group, "48;2;%d;%d;%d", &a, &b, &c) == 3)
        return static_cast<std::uint32_t>(a << 16 | b << 8 | c);
      if (std::sscanf(params.c_str() + group, "48;5;%d", &d) == 1) return xterm256(d);
    }
    const int code = std::atoi(params.c_str() + (params.rfind(';') == std::string::npos ? 0 : params.rfind(';') + 1));
    if (code >= 40 && code <= 47) return xtermBasic[code - 40];
    if (code >= 100 && code <= 107) return xtermBasic[code - 100 + 8];
    ADD_FAILURE() << "no background in " << params;
  }
  ADD_FAILURE() << "no colour sent";
  return 0xFFFFFFFF;
}

TEST(TerminalPaletteColours, EveryPaletteColourKeepsItsHueInEveryModeAndItsLevelsWithEnoughColours) {
  // Terminals as the environment and their descriptions tell of them.
  const struct Mode {
    const char* name;
    TerminalColourFacts facts;
    int largestChannelError;  // how far a channel may be off; -1: no bound, the hue must hold
  } modes[] = {
      {"COLORTERM=truecolor", {"truecolor", nullptr, nullptr, 256, false}, 0},
      {"a description of 256 colours", {nullptr, nullptr, nullptr, 256, false}, 47},  // half the cube's widest step
      {"plain xterm, whose description names 8", {nullptr, "XTerm(390)", nullptr, 8, false}, 47},
      {"16 colours, drawn in xterm's", {nullptr, nullptr, nullptr, 16, false}, -1},
  };
  auto picture = std::make_unique<TerminalPicture>();
  TerminalCaps caps;
  caps.columns = 100;
  caps.rows = 30;
  for (const Mode& mode : modes) {
    caps.graphics = terminalHalfBlockColours(mode.facts);
    for (int palette = 0; palette < 6; ++palette) {
      std::memcpy(picture->palette, PaletteTable[palette], sizeof picture->palette);
      for (int colour = 0; colour < 16; ++colour) {
        std::memset(picture->pixels, colour, sizeof picture->pixels);
        std::string out;
        ASSERT_EQ(terminalRenderPicture(nullptr, *picture, caps, out), 0);
        const std::uint32_t intended = paletteEntryRgb(PaletteTable[palette][colour]);
        const std::uint32_t shown = shownBackground(out);
        const std::string what = std::string(mode.name) + ", palette " + std::to_string(palette + 1) + " colour " +
                                 std::to_string(colour) + ": intended " + std::to_string(channel(intended, 16)) +
                                 "," + std::to_string(channel(intended, 8)) + "," + std::to_string(channel(intended, 0)) +
                                 ", shown " + std::to_string(channel(shown, 16)) + "," +
                                 std::to_string(channel(shown, 8)) + "," + std::to_string(channel(shown, 0));
        if (mode.largestChannelError >= 0) {
          for (int shift : {16, 8, 0})
            EXPECT_LE(std::abs(channel(intended, shift) - channel(shown, shift)), mode.largestChannelError) << what;
        }
        // A grey stays a grey, a colour stays a colour of nearly the same hue.
        if (chromaOf(intended) < 48) {
          EXPECT_LT(chromaOf(shown), 48) << what;
        } else {
          EXPECT_GE(chromaOf(shown), 48) << what;
          const double turn = std::fabs(hueOf(intended) - hueOf(shown));
          EXPECT_LE(std::min(turn, 360 - turn), 30) << what;
        }
      }
    }
  }
}
}  // namespace
