/*
 * Drives editForm with keys queued in the keyboard buffer and checks what it leaves in the values,
 * on the text screen and in the cursor. A test builds a Form, queues the keys with one that leaves
 * the editor at the end, and runs editForm until it returns. The fields point into the Form's own
 * strings, so each edit is read back there. The screen, the colours and the key buffer are shared
 * by all tests, so the fixture resets the screen and colours first and the buffer is cleared
 * before keys are pushed.
 */
#include "forms/form_editor.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "testsupport/screen_text.h"

namespace {

constexpr KeyCode exitKeys[] = {Key::f2, Key::f10};

// A form of given values at column 32, rows 5, 7, 9, ...
struct Form {
  // The fields point at these strings, so the vector must not grow after construction, and a
  // copied Form would still edit the strings of the original.
  std::vector<std::string> values;
  std::vector<FormField> fields;
  // editForm starts in this field and stores the one it stopped in, so a second edit on the same
  // Form goes on from there.
  std::int16_t current = 0;

  explicit Form(std::initializer_list<std::string> initial) : values(initial) {
    // Four labels, so a form takes at most four values.
    static const std::string_view labels[] = {"First:", "Second:", "Third:", "Fourth:"};
    for (std::size_t i = 0; i < values.size(); ++i) {
      fields.push_back(FormField{labels[i], &values[i], 32, static_cast<std::int16_t>(5 + 2 * i)});
    }
  }

  // Pushes the keys (then Esc unless the last one leaves) and edits.
  KeyCode edit(std::initializer_list<KeyCode> keys, bool appendEsc = true) {
    // Keys left by an earlier run would otherwise be read before these.
    keyBufferClear();
    for (KeyCode key : keys) keyPushCode(key);
    // With an exit key last, an Esc behind it would stay unread and fail the count below.
    if (appendEsc) keyPushCode(Key::esc);
    const KeyCode result = editForm(fields, current, exitKeys);
    EXPECT_EQ(keyBufferCount(), 0) << "the editor left keys unread";
    return result;
  }

  // The cursor offset in the current field when the editor returned.
  int offset() const { return textScreen().column - fields[current].column; }
};

class FormEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    textScreenReset();
    textSetColour(7);
    textSetBackground(0);
  }
};

TEST_F(FormEditor, DrawsLabelsAndValuesAndRestoresTheColours) {
  Form form{"*.asc  ", "256 "};
  // Unlike both the fixture's colours and those the editor draws with, so the last two checks can
  // tell that the caller's colours came back.
  textSetColour(5);
  textSetBackground(2);
  EXPECT_EQ(form.edit({}), 0);
  // Labels end at column 28, three blanks before the value at 32: six characters start at 23, the
  // seven of "Second:" at 22.
  EXPECT_EQ(screenText(5, 23, 28), "First:");
  EXPECT_EQ(screenText(5, 29, 31), "   ") << "three blank columns before the value";
  EXPECT_EQ(screenText(7, 22, 28), "Second:");
  EXPECT_EQ(screenAttribute(5, 23), attributeOf(10, 0));
  EXPECT_EQ(screenText(5, 32, 38), "*.asc  ");
  EXPECT_EQ(screenText(7, 32, 35), "256 ");
  // Seven characters from column 32 end at 38, so the trailing blanks carry the field colours too.
  EXPECT_EQ(screenAttribute(5, 38), attributeOf(15, 11));
  EXPECT_EQ(screenAttribute(7, 35), attributeOf(15, 11));
  EXPECT_EQ(screenAttribute(5, 39), attributeOf(7, 0)) << "nothing beyond the value";
  EXPECT_EQ(textColour(), 5);
  EXPECT_EQ(textBackground(), 2);
}

// The keys start at offset 0 of "abcde"; bells counts the '\a' characters written to standard
// output.
struct EditCase {
  const char* what;
  std::vector<KeyCode> keys;
  const char* value;
  int offset;
  int bells;
};

TEST_F(FormEditor, EditingInsideOneValue) {
  const KeyCode right = Key::right, left = Key::left, end = Key::end;
  // Offsets count from 0, so 4 is the last position. Right, Right, Backspace goes to offset 2,
  // removes the 'b' before it, pulls "cde" left and fills the end with a blank: "acde ", offset 1.
  const EditCase cases[] = {
      {"Backspace at the first position", {Key::backspace}, "abcde", 0, 0},
      {"Left at the first position", {left}, "abcde", 0, 0},
      {"Right stops at the last position", std::vector<KeyCode>(10, right), "abcde", 4, 0},
      {"typing replaces and moves on", {'X', 'Y', 'Z'}, "XYZde", 3, 0},
      {"typing at the last position keeps replacing it", {end, 'Q', 'R'}, "abcdR", 4, 0},
      {"Del at the last position blanks it", {end, Key::del}, "abcd ", 4, 0},
      {"Ins at the last position blanks it", {end, Key::ins}, "abcd ", 4, 0},
      {"Backspace pulls the rest left", {right, right, Key::backspace}, "acde ", 1, 0},
      {"Del pulls the rest left, cursor stays", {right, Key::del}, "acde ", 1, 0},
      {"Ins pushes the rest right, losing the last", {right, Key::ins}, "a bcd", 1, 0},
      {"Home rings and goes to the start", {right, right, Key::home}, "abcde", 0, 1},
      {"End goes to the last position", {end, left}, "abcde", 3, 0},
      {"ignored keys", {Key::tab, Key::f1, Key::f3, 1, 10, 12, 20, 22, 0x7F, 0x80, 0xE1, 0xFF, Key::ctrlLeft},
       "abcde", 0, 0},
      {"Ctrl+K blanks from the cursor on", {right, right, Key::ctrlK}, "ab   ", 2, 0},
      {"Ctrl+K at the first position blanks all", {Key::ctrlK}, "     ", 0, 0},
      {"Ctrl+K at the last position blanks it", {end, Key::ctrlK}, "abcd ", 4, 0},
      {"Ctrl+U blanks the value, cursor to its start", {right, right, right, Key::ctrlU}, "     ", 0, 0},
      {"typing after Ctrl+U starts a new value", {end, Key::ctrlU, 'x', 'y'}, "xy   ", 2, 0},
      {"blank and tilde are typed", {' ', '~'}, " ~cde", 2, 0},
  };
  for (const EditCase& c : cases) {
    // A new form for each case, so no edit carries over into the next.
    Form form{"abcde"};
    keyBufferClear();
    for (KeyCode key : c.keys) keyPushCode(key);
    keyPushCode(Key::esc);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(editForm(form.fields, form.current, exitKeys), 0) << c.what;
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(form.values[0], c.value) << c.what;
    EXPECT_EQ(form.offset(), c.offset) << c.what;
    // The whole captured output is compared, so anything printed besides the bells fails the case
    // as well.
    EXPECT_EQ(out, std::string(static_cast<std::size_t>(c.bells), '\a')) << c.what;
    EXPECT_EQ(screenText(5, 32, 36), c.value) << c.what << ": the screen shows the value";
  }
}

// The first and last positions are the same here, so the 3 replaces the 7.
TEST_F(FormEditor, WidthOneFieldKeepsTheCursorWhileTyping) {
  Form form{"1"};
  form.edit({'7', '3'});
  EXPECT_EQ(form.values[0], "3");
  EXPECT_EQ(form.offset(), 0);
}

// Thirty Rights reach offset 30. Down into the four characters of "256 " cuts it to 3, and Up does
// not bring 30 back, so the Z lands at 3.
TEST_F(FormEditor, OffsetIsCutToAShorterFieldAndKeptOnTheWayBack) {
  Form form{std::string(41, '.'), "256 ", std::string(41, '.')};
  std::vector<KeyCode> keys(30, Key::right);
  keys.push_back(Key::down);
  keys.push_back(Key::up);
  keys.push_back('Z');
  keyBufferClear();
  for (KeyCode key : keys) keyPushCode(key);
  keyPushCode(Key::esc);
  editForm(form.fields, form.current, exitKeys);
  EXPECT_EQ(form.current, 0);
  EXPECT_EQ(form.values[0].find('Z'), 3u);

  form.current = 0;
  // Offset 2 lies within "256 " and so survives both Downs; the first edit changed only the first
  // value, so the third is still all dots.
  form.edit({Key::right, Key::right, Key::down, Key::down, 'Q'});
  EXPECT_EQ(form.values[2].find('Q'), 2u) << "an offset that fits the next field is kept";
}

TEST_F(FormEditor, MovingBetweenFields) {
  struct Move {
    const char* what;
    std::int16_t start;
    std::vector<KeyCode> keys;
    std::int16_t field;
    int offset;
  };
  // Up and Down keep the offset even with no field to go to, while Enter, Page Up and Page Down
  // set it to 0. Each case therefore moves right first, except the last, which presses nothing.
  const Move moves[] = {
      {"Up in the first field", 0, {Key::right, Key::up}, 0, 1},
      {"Down in the last field", 2, {Key::right, Key::down}, 2, 1},
      {"Enter goes to the start of the next field", 0, {Key::right, Key::enter}, 1, 0},
      {"Enter in the last field goes to its start", 2, {Key::right, Key::right, Key::enter}, 2, 0},
      {"Page Down", 0, {Key::right, Key::pageDown}, 2, 0},
      {"Page Up", 2, {Key::right, Key::pageUp}, 0, 0},
      {"the start field is the caller's", 1, {}, 1, 0},
  };
  for (const Move& m : moves) {
    Form form{"abcd", "efgh", "ijkl"};
    form.current = m.start;
    keyBufferClear();
    for (KeyCode key : m.keys) keyPushCode(key);
    keyPushCode(Key::esc);
    editForm(form.fields, form.current, exitKeys);
    EXPECT_EQ(form.current, m.field) << m.what;
    EXPECT_EQ(form.offset(), m.offset) << m.what;
    // The field index alone would not show that the cursor on the screen moved along.
    EXPECT_EQ(textScreen().row, form.fields[m.field].row) << m.what;
  }
}

TEST_F(FormEditor, ExitKeysAndEscReturnWithTheCurrentField) {
  Form form{"abcd", "efgh"};
  // The three edits share one form: Up in the second has a field to go to only because the first
  // ended in field 1.
  EXPECT_EQ(form.edit({Key::down, Key::f2}, false), Key::f2);
  EXPECT_EQ(form.current, 1);
  EXPECT_EQ(form.edit({Key::up, Key::f10}, false), Key::f10);
  EXPECT_EQ(form.current, 0);
  EXPECT_EQ(form.edit({Key::down}), 0);
  EXPECT_EQ(form.current, 1);
  EXPECT_EQ(textColour(), 7);
  EXPECT_EQ(textBackground(), 0);
}

TEST_F(FormEditor, AValueWiderThanTheScreenIsEditedWhole) {
  const std::string wide(60, 'w');
  Form form{wide};
  // From offset 0, 59 Rights reach the last of the 60 characters, far beyond the screen's edge.
  std::vector<KeyCode> keys(59, Key::right);
  keys.push_back('E');
  keyBufferClear();
  for (KeyCode key : keys) keyPushCode(key);
  keyPushCode(Key::esc);
  editForm(form.fields, form.current, exitKeys);
  EXPECT_EQ(form.values[0], std::string(59, 'w') + "E");
  // Columns 32 to 80 hold 49 characters; the E would stand at column 91.
  EXPECT_EQ(screenText(5, 32, 80), std::string(49, 'w')) << "clipped at the last column";
}

TEST_F(FormEditor, AnEmptyValueTakesNoEditing) {
  Form form{"", "ab"};
  form.edit({'x', Key::del, Key::ins, Key::backspace, Key::end, Key::right, Key::ctrlK, Key::ctrlU});
  EXPECT_EQ(form.values[0], "");
  EXPECT_EQ(form.offset(), 0);
  form.current = 1;
  // Right gives offset 1, Up into the empty value cuts it to 0, and Down keeps 0, so the z
  // replaces the 'a'.
  form.edit({Key::right, Key::up, Key::down, 'z'});
  EXPECT_EQ(form.values[1], "zb") << "through the empty field the offset falls to 0";
}

}  // namespace
