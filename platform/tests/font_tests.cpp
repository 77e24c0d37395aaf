#include "platform/font.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <set>
#include <string>

namespace {

std::string rows(const std::uint8_t* glyph, int height) { return std::string(glyph, glyph + height); }

TEST(Font, PrintableCharactersHaveTheirOwnGlyphs) {
  // A broken Unicode-table lookup shows up as repeated glyphs or as boxes.
  std::set<std::string> small, large;
  for (int c = 0x21; c <= 0x7E; ++c) {
    small.insert(rows(fontGlyph8x8(std::uint8_t(c)), 8));
    large.insert(rows(fontGlyph8x16(std::uint8_t(c)), 16));
  }
  EXPECT_EQ(small.size(), 94u);
  EXPECT_EQ(large.size(), 94u);
}

TEST(Font, BlankBytesAreBlank) {
  const std::uint8_t blank[16] = {};
  for (int c : {0x00, 0x20, 0xFF}) {
    SCOPED_TRACE(c);
    EXPECT_EQ(std::memcmp(fontGlyph8x8(std::uint8_t(c)), blank, 8), 0);
    EXPECT_EQ(std::memcmp(fontGlyph8x16(std::uint8_t(c)), blank, 16), 0);
  }
}

TEST(Font, EveryNonBlankByteHasAGlyphOfItsOwn) {
  // A glyph the fonts lack, or a font that draws double lines as single ones,
  // shows up as two bytes with one picture.
  for (const int height : {8, 16}) {
    SCOPED_TRACE(height);
    std::set<std::string> seen;
    for (int c = 0; c < 256; ++c) {
      if (c == 0x00 || c == 0x20 || c == 0xFF) continue;
      const std::uint8_t* glyph = height == 8 ? fontGlyph8x8(std::uint8_t(c)) : fontGlyph8x16(std::uint8_t(c));
      EXPECT_TRUE(seen.insert(rows(glyph, height)).second) << "byte 0x" << std::hex << c;
    }
  }
}

TEST(Font, DoubleLinesAreDrawnDouble) {
  for (const int height : {8, 16}) {
    SCOPED_TRACE(height);
    auto glyph = [&](int c) { return height == 8 ? fontGlyph8x8(std::uint8_t(c)) : fontGlyph8x16(std::uint8_t(c)); };
    int fullRows = 0;
    for (int y = 0; y < height; ++y) fullRows += glyph(0xCD)[y] == 0xFF;  // horizontal double line
    EXPECT_EQ(fullRows, 2);
    const std::uint8_t vertical = glyph(0xBA)[0];  // vertical double line: two strokes with a gap
    EXPECT_EQ(std::popcount(static_cast<unsigned>(vertical)), 4) << std::hex << int(vertical);
    EXPECT_NE(vertical, 0x3C);
  }
}

TEST(Font, LineCharactersReachTheEdgesOfTheLargeCell) {
  // The text screen's frames join only when box lines run edge to edge.
  const std::uint8_t* vertical = fontGlyph8x16(0xB3);
  for (int y = 1; y < 16; ++y) EXPECT_EQ(vertical[y], vertical[0]) << "row " << y;
  EXPECT_NE(vertical[0], 0);
  const std::uint8_t* horizontal = fontGlyph8x16(0xC4);
  int fullRows = 0;
  for (int y = 0; y < 16; ++y) fullRows += horizontal[y] == 0xFF;
  EXPECT_EQ(fullRows, 1);
  for (int y = 0; y < 16; ++y) EXPECT_EQ(fontGlyph8x16(0xDB)[y], 0xFF);
}

}  // namespace
