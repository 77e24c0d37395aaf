/*
 * Checks the list that chooseFromList opens on the text screen, what it returns and what it leaves
 * behind. A KeyFeeder holds the keys for one call and keeps the screen as it stood at each
 * request, so a test can look at the open list after the call has returned. The result is the
 * item's index from 0, or -1 for a cancel. The fixture resets the screen before each test, because
 * the screen and its colours are shared state.
 */
#include "forms/choice_list.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/key_feeder.h"
#include "testsupport/screen_text.h"

namespace {

const std::string_view paletteItems[] = {
    "Light blue <-> light red    ", "Dark  blue <-> dark  red    ", "Light blue <-> light red (W)",
    "Dark  blue <-> dark  red (W)", "Gray scale                  ", "Black and White             "};
const std::string_view polarityItems[] = {"YES", "NO "};

// attributeOf takes the text colour first and the background second.
const std::uint8_t frameAttribute = attributeOf(4, 11);
const std::uint8_t normalAttribute = attributeOf(0, 11);
const std::uint8_t highlightAttribute = attributeOf(15, 4);

class ChoiceList : public ::testing::Test {
 protected:
  void SetUp() override {
    textScreenReset();
    textSetColour(10);
    textSetBackground(0);
  }
};

// The items are 28 characters wide, so with both edges the frame takes 30 columns, 32 to 61; six
// items and two edges take rows 13 to 20. Item k stands on row 14 + k.
TEST_F(ChoiceList, PaletteListFrameSpansColumns32To61AndRows13To20) {
  KeyFeeder keys{Key::esc};
  EXPECT_EQ(chooseFromList(paletteItems, "", 32, 13), -1);
  const TextScreen& up = keys.screenAtKey(0);
  EXPECT_EQ(savedText(up, 13, 32, 61), "\xC9" + std::string(28, '\xCD') + "\xBB");
  EXPECT_EQ(savedText(up, 20, 32, 61), "\xC8" + std::string(28, '\xCD') + "\xBC");
  for (int k = 0; k < 6; ++k) {
    std::string line(1, '\xBA');
    line.append(paletteItems[k]).push_back('\xBA');
    EXPECT_EQ(savedText(up, 14 + k, 32, 61), line) << "line " << k;
    EXPECT_EQ(savedAttribute(up, 14 + k, 33), k == 0 ? highlightAttribute : normalAttribute) << "line " << k;
    EXPECT_EQ(savedAttribute(up, 14 + k, 32), frameAttribute);
  }
  EXPECT_EQ(savedText(up, 13, 62, 62), " ");
  EXPECT_EQ(savedText(up, 21, 32, 32), " ");
}

TEST_F(ChoiceList, TitleSitsCentredInTheTopEdge) {
  KeyFeeder keys{Key::esc};
  chooseFromList(polarityItems, "ab", 10, 3);
  // w = 4: the title starts at column 10 + (4 - 2) / 2.
  EXPECT_EQ(savedText(keys.screenAtKey(0), 3, 10, 14), "\xC9" "ab\xCD\xBB");
  EXPECT_EQ(savedAttribute(keys.screenAtKey(0), 3, 12), frameAttribute);
}

TEST_F(ChoiceList, HighlightMovesAndStopsAtTheEnds) {
  struct Case {
    const char* what;
    std::vector<KeyCode> keys;
    std::int16_t result;
  };
  // The list does not wrap round: End goes to index 5 and a further Down stays there, while End
  // and then Up gives 4.
  const Case cases[] = {
      {"Enter at once takes the first item", {Key::enter}, 0},
      {"Up on the first item stays", {Key::up, Key::enter}, 0},
      {"Down moves", {Key::down, Key::down, Key::enter}, 2},
      {"Down on the last item stays", {Key::end, Key::down, Key::enter}, 5},
      {"Home from anywhere", {Key::down, Key::down, Key::home, Key::enter}, 0},
      {"End from anywhere", {Key::down, Key::end, Key::up, Key::enter}, 4},
      {"other keys are ignored", {'x', Key::right, Key::pageDown, Key::f2, Key::tab, Key::enter}, 0},
      {"Esc cancels", {Key::down, Key::esc}, -1},
  };
  for (const Case& c : cases) {
    KeyFeeder keys(c.keys);
    EXPECT_EQ(chooseFromList(paletteItems, "", 32, 13), c.result) << c.what;
    // Keys left over would mean that the call returned before the last key of the case.
    EXPECT_TRUE(keys.allKeysUsed()) << c.what;
  }
}

TEST_F(ChoiceList, MovingRewritesBothLines) {
  KeyFeeder keys{Key::down, Key::down, Key::up, Key::esc};
  chooseFromList(paletteItems, "", 32, 13);
  // Screen 2 is the one after two Downs and before Up: item 2, on row 14 + 2 = 16, is highlighted
  // over its full width, columns 33 to 60, and the items passed are back to normal.
  const TextScreen& afterTwoDowns = keys.screenAtKey(2);
  EXPECT_EQ(savedAttribute(afterTwoDowns, 14, 33), normalAttribute);
  EXPECT_EQ(savedAttribute(afterTwoDowns, 15, 60), normalAttribute);
  EXPECT_EQ(savedAttribute(afterTwoDowns, 16, 33), highlightAttribute);
  EXPECT_EQ(savedAttribute(afterTwoDowns, 16, 60), highlightAttribute);
  EXPECT_EQ(savedText(afterTwoDowns, 16, 33, 60), paletteItems[2]);
  EXPECT_EQ(savedAttribute(keys.screenAtKey(3), 15, 33), highlightAttribute);
  EXPECT_EQ(savedAttribute(keys.screenAtKey(3), 16, 33), normalAttribute);
}

TEST_F(ChoiceList, RemovesItselfInTheCallersColours) {
  textSetPosition(18, 30);
  // The ten characters cover columns 30 to 39, so they stick out of the frame on both sides.
  // Closing the list blanks the five columns it covered and does not bring back the text below.
  textWrite("xxxxxxxxxx");
  textSetColour(14);
  textSetBackground(1);
  KeyFeeder keys{Key::down, Key::enter};
  EXPECT_EQ(chooseFromList(polarityItems, "", 32, 17), 1);
  // The frame spans columns 32 to 36 and rows 17 to 20.
  for (int row = 17; row <= 20; ++row) {
    EXPECT_EQ(screenText(row, 32, 36), "     ") << "row " << row;
    EXPECT_EQ(screenAttribute(row, 32), attributeOf(14, 1));
    EXPECT_EQ(screenAttribute(row, 36), attributeOf(14, 1));
  }
  EXPECT_EQ(screenText(18, 30, 31), "xx");
  EXPECT_EQ(screenText(18, 37, 39), "xxx");
  // Row 21 still has the attribute of the reset screen; clearing one row too many would have left
  // 14 on 1 here.
  EXPECT_EQ(screenAttribute(21, 32), attributeOf(7, 0)) << "nothing below the frame";
  EXPECT_EQ(textColour(), 14);
  EXPECT_EQ(textBackground(), 1);
}

TEST_F(ChoiceList, AnEmptyListIsACancel) {
  KeyFeeder keys{};
  EXPECT_EQ(chooseFromList({}, "", 32, 13), -1);
  EXPECT_TRUE(keys.screens().empty()) << "no key is asked for";
}

}  // namespace
