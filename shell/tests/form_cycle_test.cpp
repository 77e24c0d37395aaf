/*
 * Drives the form one step at a time with queued keys and checks the next step returned, the
 * parameters and the screens recorded at the key reads. A full redraw leads to the form alone, Esc
 * there to the quit question, and its answer either back to the full redraw or out. Parameters and
 * current field belong to the fixture and are changed by the steps, so a later step sees what an
 * earlier one did. Some tests call the quit question or the F2 chooser directly.
 */
#include "shell/form_cycle.h"

#include <gtest/gtest.h>

#include <string>

#include "shell/field_choice.h"
#include "shell/form_layout.h"
#include "shell/quit_question.h"
#include "testsupport/dos_fixture.h"
#include "testsupport/key_feeder.h"
#include "testsupport/screen_text.h"

namespace {

class FormCycle : public ::testing::Test {
 protected:
  void SetUp() override {
    textScreenReset();
    setFormDefaults(p);
  }
  RunParameters p;
  std::int16_t field = 0;
};

TEST_F(FormCycle, FullRedrawThenTheFormWithItsDefaults) {
  textSetPosition(23, 1);
  textWrite("stale message");
  // No feeder exists yet, so this step has to finish without a key; its result is checked on the
  // live screen.
  EXPECT_EQ(formCycleStep(FormStep::fullRedraw, p, field), FormStep::formAlone);
  EXPECT_EQ(screenText(2, 24, 54), formTitle);
  EXPECT_EQ(screenText(23), std::string(80, ' '));
  EXPECT_EQ(screenText(25, 18, 33), "F2  display list");

  KeyFeeder keys{Key::esc};
  EXPECT_EQ(formCycleStep(FormStep::formAlone, p, field), FormStep::quitQuestion);
  const TextScreen& form = keys.screenAtKey(0);
  const char* expected[] = {"               Input file 1:   *.asc",
                            "               Input file 2:   *.asc",
                            "                     Frames:   256 ",
                            "               Montage file:   *.loc",
                            "                    Palette:   1",
                            "                Enhancement:   1.000",
                            "                Polarity on:   y"};
  for (int i = 0; i < formFieldCount; ++i) {
    const std::string line = expected[i];
    EXPECT_EQ(savedText(form, formRows[i], 1, static_cast<int>(line.size())), line);
  }
  // A width of 41 from column 32 ends at column 72, and column 73 is back in the plain colour.
  EXPECT_EQ(savedAttribute(form, 5, 72), attributeOf(15, 11)) << "file fields are 41 wide";
  EXPECT_EQ(savedAttribute(form, 5, 73), attributeOf(7, 0));
  EXPECT_EQ(form.row, 5);
  EXPECT_EQ(form.column, 32) << "the cursor starts in Input file 1";
}

TEST_F(FormCycle, KeysOfTheFormLeadToTheirSteps) {
  {
    KeyFeeder keys{Key::pageDown, Key::f2, Key::esc};  // F2 in Polarity on opens the list; Esc cancels it
    EXPECT_EQ(formCycleStep(FormStep::formAlone, p, field), FormStep::formAlone);
    EXPECT_EQ(field, Field::polarity);
    // Esc must have gone to the list. Had the form received it, the step would have returned
    // quitQuestion; had no list opened, a key would be left over.
    EXPECT_TRUE(keys.allKeysUsed());
  }
  {
    KeyFeeder keys{Key::esc};
    EXPECT_EQ(formCycleStep(FormStep::formAlone, p, field), FormStep::quitQuestion);
  }
  {
    KeyFeeder keys{'n'};
    EXPECT_EQ(formCycleStep(FormStep::quitQuestion, p, field), FormStep::fullRedraw);
  }
  {
    KeyFeeder keys{'Y'};
    EXPECT_EQ(formCycleStep(FormStep::quitQuestion, p, field), FormStep::quit);
  }
}

TEST_F(FormCycle, QuitQuestion) {
  struct Case {
    std::vector<KeyCode> keys;
    bool quit;
    int bells;
  };
  // In the last case five keys that are no answer ring five bells, F10 and Down counting once
  // each, before 'n' ends the wait.
  const Case cases[] = {
      {{Key::enter}, true, 0}, {{'Y'}, true, 0},  {{'y'}, true, 0},
      {{Key::esc}, false, 0},  {{'N'}, false, 0}, {{'n'}, false, 0},
      {{'x', Key::f10, ' ', Key::down, 'q', 'n'}, false, 5},
  };
  for (const Case& c : cases) {
    KeyFeeder keys(c.keys);
    EXPECT_EQ(confirmQuit(), c.quit) << c.keys.front();
    EXPECT_EQ(keys.bells(), c.bells) << c.keys.front();
    EXPECT_TRUE(keys.allKeysUsed());
    for (const TextScreen& s : keys.screens()) {
      EXPECT_EQ(savedText(s, 23, 27, 52), "Do you want to quit (Y/n)?") << "the question stays";
    }
  }
}

TEST_F(FormCycle, F2InPaletteAndPolarity) {
  // This text names no palette, yet the list opens with the highlight on item 0. Two Downs reach
  // item 2, stored as text "3" and index 2, since the text counts from 1 and the index from 0.
  p.values[Field::palette] = "12345";
  {
    KeyFeeder keys{Key::down, Key::down, Key::enter};
    chooseForField(p, Field::palette);
    const TextScreen& list = keys.screenAtKey(0);
    EXPECT_EQ(savedText(list, 14, 33, 60), paletteItems[0]) << "the list's corner is on the value";
    EXPECT_EQ(savedAttribute(list, 14, 33), attributeOf(15, 4)) << "the highlight starts on item 0";
  }
  EXPECT_EQ(p.values[Field::palette], "3");
  EXPECT_EQ(p.settings.paletteIndex, 2);
  {
    KeyFeeder keys{Key::end, Key::esc};
    chooseForField(p, Field::palette);
  }
  EXPECT_EQ(p.values[Field::palette], "3") << "Esc changes nothing";
  EXPECT_EQ(p.settings.paletteIndex, 2);

  {
    KeyFeeder keys{Key::down, Key::enter};
    chooseForField(p, Field::polarity);
    EXPECT_EQ(savedText(keys.screenAtKey(0), 19, 33, 35), "NO ");
  }
  EXPECT_EQ(p.values[Field::polarity], "n");
  EXPECT_FALSE(p.settings.polarityOn);
  {
    // Enter without moving picks yes although the field holds "n": the highlight starts at the
    // top, not at the current value.
    KeyFeeder keys{Key::enter};
    chooseForField(p, Field::polarity);
  }
  EXPECT_EQ(p.values[Field::polarity], "y");
  EXPECT_TRUE(p.settings.polarityOn);
}

TEST_F(FormCycle, F2ElsewhereChangesNothing) {
  const RunParameters before = p;
  KeyFeeder keys{};
  const std::string screenBefore = screenText(9) + screenText(15);
  // The file fields open the real file chooser now, which waits for keys; they are covered end to end.
  for (std::int16_t f : {Field::frames, Field::enhancement}) {
    chooseForField(p, f);
  }
  EXPECT_TRUE(keys.screens().empty()) << "no key is asked for";
  for (int i = 0; i < formFieldCount; ++i) EXPECT_EQ(p.values[i], before.values[i]);
  EXPECT_EQ(screenText(9) + screenText(15), screenBefore);
}

TEST_F(FormCycle, AShorterChosenPathLeavesNothingOfTheOldValueOnScreen) {
  TempTree tree;
  tree.file("A.ASC");
  tree.directory("DEEPER/FOLDERS");
  struct DrivesBack {
    ~DrivesBack() { dosReset(); }
  } drivesBack;  // after the working directory is back
  // Locals are destroyed in reverse order, so the working directory is left first, then the drives
  // are reset, and the tree goes last.
  WorkingDirectory inside(tree.root);
  ASSERT_EQ(1, dosConfigure("C=" + tree.path()));

  const std::string mask = "C:\\DEEPER\\FOLDERS\\*.ASC";
  // The mask has 23 characters and gets 18 blanks, so the old value fills the field's 41 columns,
  // 32 to 72.
  p.values[Field::inputFile1] = mask + std::string(41 - mask.size(), ' ');
  // F2, up twice through "..", pick A.ASC in the root; Esc in the redrawn form.
  KeyFeeder keys{Key::f2, Key::enter, Key::enter, Key::down, Key::enter, Key::esc};
  EXPECT_EQ(formCycleStep(FormStep::formAlone, p, field), FormStep::formAlone);
  EXPECT_EQ(formCycleStep(FormStep::formAlone, p, field), FormStep::quitQuestion);
  ASSERT_TRUE(keys.allKeysUsed());

  const std::string chosen = "C:\\A.ASC" + std::string(7, ' ');
  ASSERT_EQ(p.values[Field::inputFile1], chosen);
  const TextScreen& form = keys.screens().back();
  // The new value has 8 + 7 = 15 characters and fills columns 32 to 46, so end is 47 and the 34
  // columns from there to 80 must be blank.
  const int end = 32 + static_cast<int>(chosen.size());
  EXPECT_EQ(savedText(form, 5, 32, end - 1), chosen);
  EXPECT_EQ(savedText(form, 5, end, 80), std::string(80 - end + 1, ' ')) << "no stale characters";
  EXPECT_EQ(savedAttribute(form, 5, end), attributeOf(7, 0));
  EXPECT_EQ(savedAttribute(form, 5, 72), attributeOf(7, 0)) << "where the old value ended";
}

}  // namespace
