/*
 * Checks the title, key line and message line by reading characters and attributes back from an 80
 * by 25 text screen. The fixture resets the screen and sets colour 3, which none of the drawing
 * uses, so a test can see that the caller's colour is restored.
 */
#include "forms/screen_frame.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/screen_text.h"

namespace {

const std::string blankLine(80, ' ');

class ScreenFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    textScreenReset();
    textSetColour(3);
    textSetBackground(0);
  }
};

TEST_F(ScreenFrame, TitleCentredAndUnderlinedOnAClearedScreen) {
  textSetPosition(10, 5);
  textWrite("left over");
  drawTitle("VESKAN Version 1.0 (April 1995)");
  EXPECT_EQ(screenText(10), blankLine);
  // 31 characters leave 49 columns free; half of that, rounded down, is the starting column 24.
  EXPECT_EQ(screenText(2, 24, 54), "VESKAN Version 1.0 (April 1995)");
  EXPECT_EQ(screenText(2, 1, 23), std::string(23, ' '));
  EXPECT_EQ(screenText(3), std::string(23, ' ') + std::string(31, '-') + std::string(26, ' '));
  EXPECT_EQ(screenAttribute(2, 24), attributeOf(12, 0));
  EXPECT_EQ(screenAttribute(3, 54), attributeOf(12, 0));
  EXPECT_EQ(textColour(), 3);
}

TEST_F(ScreenFrame, KeyLineSpreadsTheLabelsOverTheLastRow) {
  const std::string_view labels[] = {"F2  display list", "F10 start program"};
  drawKeyLine(labels, 2);
  EXPECT_EQ(screenText(24), std::string(80, '-'));
  EXPECT_EQ(screenText(25, 18, 33), "F2  display list");
  EXPECT_EQ(screenText(25, 44, 60), "F10 start program");
  EXPECT_EQ(screenText(25, 1, 17), std::string(17, ' '));
  EXPECT_EQ(screenAttribute(24, 1), attributeOf(12, 0));
  EXPECT_EQ(screenAttribute(25, 44), attributeOf(12, 0));
  EXPECT_EQ(textColour(), 3);
}

TEST_F(ScreenFrame, MessageLineIsBlankedBeforeEachMessage) {
  showMessage("ERROR: Cannot read montage, press any key...");
  // Shorter than the message before it, so remains of that one would show on both sides if the row
  // were not blanked.
  showMessage("Reading...");
  EXPECT_EQ(screenText(23), std::string(34, ' ') + "Reading..." + std::string(36, ' '));
  EXPECT_EQ(screenAttribute(23, 35), attributeOf(14, 0));
  EXPECT_EQ(screenAttribute(23, 1), attributeOf(0, 0));
  EXPECT_EQ(textColour(), 3);

  // An empty text and a run of blanks must both clear the row; 42 blanks alone would cover only
  // its middle.
  for (const std::string& clearing : {std::string(), std::string(42, ' ')}) {
    showMessage("Do you want to quit (Y/n)?");
    showMessage(clearing);
    EXPECT_EQ(screenText(23), blankLine) << "clearing with \"" << clearing << "\"";
  }
}

TEST_F(ScreenFrame, MessagesKeepTheCallersBackground) {
  textSetBackground(1);
  showMessage("x");
  // The blanked cells take the caller's background as well, not just those under the text.
  EXPECT_EQ(screenAttribute(23, 1), attributeOf(0, 1));
  EXPECT_EQ(screenAttribute(23, 39), attributeOf(14, 1));
  EXPECT_EQ(textBackground(), 1);
}

TEST_F(ScreenFrame, TextsWiderThanTheScreenAreClippedOnBothSides) {
  // 84 characters: centred as (80 - 84) / 2, they start at column -2.
  std::string wide;
  for (int i = 0; i < 84; ++i) wide += static_cast<char>('a' + i % 26);
  showMessage(wide);
  // Columns -2, -1 and 0 lose the first three characters, and the 84th falls off the right,
  // leaving 80. The running alphabet makes a shift by even one column visible.
  EXPECT_EQ(screenText(23), wide.substr(3, 80));
  drawTitle(wide);
  EXPECT_EQ(screenText(2), wide.substr(3, 80));
  EXPECT_EQ(screenText(3), std::string(80, '-'));
}

}  // namespace
