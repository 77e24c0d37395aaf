/*
 * Drives the one program-wide text screen through its write, position and colour calls and then
 * reads back cells, attributes or the dump; the last test checks the code page 437 mapping on its
 * own. The screen is shared state, so each test that uses it begins with textScreenReset. Calls
 * take 1-based rows and columns while the cell array is 0-based: row 3, column 78 is cells[2][77].
 */
#include "platform/text_screen.h"

#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "platform/screen_dump.h"

namespace {
std::string rowText(int row) {
  std::string s;
  for (const TextCell& c : textScreen().cells[row - 1]) s += static_cast<char>(c.character);
  return s;
}
}  // namespace

TEST(TextScreen, WritesWithColoursAndClipsAtTheEdge) {
  textScreenReset();
  textSetColour(15);
  // 11 & 7 is 3, so with colour 15 the attribute is 3 << 4 | 15 = 0x3F.
  textSetBackground(11);  // only the low three bits count
  textSetPosition(3, 78);
  textWrite("abcdef");
  EXPECT_EQ(rowText(3).substr(77), "abc");
  EXPECT_EQ(rowText(4), std::string(80, ' ')) << "clipped text must not wrap";
  EXPECT_EQ(textScreen().cells[2][77].attribute, 0x3F);

  // 28 is 16 + 12: the blink bit 0x80 with foreground 12 gives 0x8C.
  textSetColour(28);  // blinking light red
  textSetBackground(0);
  textSetPosition(25, 1);
  textWrite("x\ny");  // a line feed past the last row writes nothing
  EXPECT_EQ(textScreen().cells[24][0].attribute, 0x8C);
  EXPECT_EQ(rowText(25)[1], ' ');
}

TEST(TextScreen, LineFeedAndCarriageReturn) {
  textScreenReset();
  textSetPosition(5, 10);
  // The carriage return goes back to column 1 of row 6, so X replaces the c and the d stays.
  textWrite("ab\ncd\rX");
  EXPECT_EQ(rowText(5).substr(9, 2), "ab");
  EXPECT_EQ(rowText(6).substr(0, 2), "Xd");
}

TEST(TextScreen, ClearUsesCurrentColoursAndHomesTheCursor) {
  textScreenReset();
  textSetColour(14);
  textSetBackground(1);
  textSetPosition(9, 9);
  screenClear();
  EXPECT_EQ(textScreen().cells[24][79].attribute, 0x1E);
  EXPECT_EQ(textScreen().row, 1);
  EXPECT_EQ(textScreen().column, 1);
  EXPECT_EQ(textSetColour(3), 14) << "textSetColour returns the previous colour";
}

TEST(TextScreen, DumpLayout) {
  textScreenReset();
  textSetPosition(1, 1);
  textWriteChar(0xC9);
  textSetPosition(2, 3);
  const std::string dump = textScreenDump();
  // 25 text lines, an empty line, 25 attribute lines, the cursor line.
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Only text ended by a line feed counts as a line, so the cursor line needs one too for 25 + 1 +
  // 25 + 1 = 52.
  for (std::size_t i; (i = dump.find('\n', start)) != std::string::npos; start = i + 1)
    lines.push_back(dump.substr(start, i - start));
  ASSERT_EQ(lines.size(), 52u);
  EXPECT_EQ(lines[0].substr(0, 3), "\xE2\x95\x94");  // the double-line corner
  EXPECT_EQ(lines[25], "");
  std::string blankAttributes;
  for (int i = 0; i < 80; ++i) blankAttributes += "07";
  EXPECT_EQ(lines[26], blankAttributes);
  EXPECT_EQ(lines[51], "cursor 2 3");
}

TEST(Cp437, MapsBothWays) {
  const struct {
    int byte;
    char32_t unicode;
  } cases[] = {{0x41, U'A'}, {0xB3, 0x2502}, {0xC9, 0x2554}, {0xCD, 0x2550}, {0xDB, 0x2588}, {0x01, 0x263A}, {0xFF, 0xA0}};
  for (const auto& c : cases) {
    EXPECT_EQ(cp437ToUnicode(static_cast<std::uint8_t>(c.byte)), c.unicode) << c.byte;
    EXPECT_EQ(unicodeToCp437(c.unicode), c.byte) << c.byte;
  }
  EXPECT_EQ(unicodeToCp437(0x4E00), -1);
}
