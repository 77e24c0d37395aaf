/*
 * Checks the start screen against a table of expected lines, and separately writes a small word
 * array to pin down how halved text is coded. The key is queued before the call, because showing
 * the screen also waits for one. The table is held against the screen recorded when that key was
 * asked for, not against the one left afterwards.
 */
#include "shell/banner.h"

#include <gtest/gtest.h>

#include "testsupport/key_feeder.h"
#include "testsupport/screen_text.h"

namespace {

TEST(Banner, LinesPositionsAndColours) {
  textScreenReset();
  // A colour other than 7 is set first, so the check for 7 below cannot pass by leftover state.
  textSetColour(2);
  KeyFeeder keys{Key::f1};
  showBanner();
  ASSERT_EQ(keys.screens().size(), 1u) << "one key, an extended key read whole";
  EXPECT_EQ(keyBufferCount(), 0);
  EXPECT_EQ(textColour(), 7);
  const TextScreen& s = keys.screenAtKey(0);
  struct Line {
    int row, column, colour;
    std::string text;
  };
  const Line lines[] = {
      {2, 20, 11, "Program VESKAN Version 1.4  April 1997"},
      {3, 20, 11, std::string(38, '-')},
      {5, 17, 12, "Computes and displays Correlation Matrices"},
      {13, 20, 14, "WARNING: We do not assume any responsibility"},
      {14, 20, 14, "for any errors!"},
      {17, 3, 10, "Please quote the following paper when publishing results from VESKAN"},
      {18, 3, 15, "Murray, M. M., Brunet, D., & Michel, C. M. (2008)."},
      {21, 3, 15, "Brain Topography, 20(4), 249-264."},
      {23, 20, 28, "Press any key to continue..."},
  };
  for (const Line& line : lines) {
    // Columns count from 1 and both ends are included: 38 dashes from column 20 end at 20 + 38 - 1
    // = 57.
    const int last = line.column + static_cast<int>(line.text.size()) - 1;
    EXPECT_EQ(savedText(s, line.row, line.column, last), line.text) << "row " << line.row;
    EXPECT_EQ(savedText(s, line.row, 1, line.column - 1), std::string(line.column - 1, ' ')) << "row " << line.row;
    EXPECT_EQ(savedAttribute(s, line.row, line.column), attributeOf(line.colour, 0)) << "row " << line.row;
    EXPECT_EQ(savedAttribute(s, line.row, last), attributeOf(line.colour, 0)) << "row " << line.row;
  }
  for (int row = 7; row <= 11; ++row) {
    EXPECT_NE(savedText(s, row, 20, 21), "  ") << "an issuer line on row " << row;
    EXPECT_EQ(savedAttribute(s, row, 20), attributeOf(13, 0)) << "row " << row;
  }
  EXPECT_EQ(savedAttribute(s, 7, 1), attributeOf(7, 0));
  EXPECT_EQ(savedText(s, 7, 1, 19).find_first_not_of(' '), 0u) << "a label at column 1";
  EXPECT_EQ(savedText(s, 7, 19, 19), " ") << "the label ends before the issuer's column";
}

TEST(Banner, HalvedTextIsWrittenCharacterByCharacterThenALineFeed) {
  textScreenReset();
  // The odd word is 231 and halves to 115, again 's'. The 'x' behind the zero must not appear, so
  // the zero ends the text and not the array's length.
  const std::uint16_t words[] = {'V' * 2, 'e' * 2, 's' * 2 + 1, 0, 'x' * 2};
  textSetPosition(4, 10);
  writeHalvedText(words);
  EXPECT_EQ(screenText(4, 10, 13), "Ves ") << "odd words round down, the zero word ends";
  EXPECT_EQ(textScreen().row, 5);
  EXPECT_EQ(textScreen().column, 1);
}

}  // namespace
