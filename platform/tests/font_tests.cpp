#include "platform/font.h"

#include <gtest/gtest.h>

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

TEST(Font, NarrowGlyphsAreCentredInTheSmallCell) {
  // The small font is five pixels wide: centred, it keeps off the leftmost and
  // the two rightmost columns, so neighbouring characters never touch.
  for (int c = 0x21; c <= 0x7E; ++c)
    for (int y = 0; y < 8; ++y) EXPECT_EQ(fontGlyph8x8(std::uint8_t(c))[y] & 0x83, 0) << "character " << c;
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
