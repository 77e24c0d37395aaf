// The whole program run headless: banner, presets, editing, F10 checks with
// their messages, the quit question and the exit status.
#include "shell/program.h"

#include <gtest/gtest.h>

#include <string>

#include "shell/tests/program_run.h"
#include "testsupport/key_feeder.h"

namespace {

using namespace programrun;
using Program = ProgramTest;

TEST_F(Program, BannerPresetsEditFailingCheckAndQuit) {
  // Frames 0 after an edit: the montage reads, enhancement, palette and
  // polarity pass, frames fail.
  const ProgramRun r = run("flow",
                    "dump:banner Space dump:form Down Down \"0   \" dump:edited F10 dump:message x dump:after "
                    "Esc dump:question q y",
                    "examples/rest1.asc examples/rest2.asc 400 examples/1020.loc 2 0.5");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "veskan: Illegal number of frames (Frames)\n");

  const Dump banner = r.dump("banner");
  EXPECT_EQ(banner.text(2, 20, 57), "Program VESKAN Version 1.4  April 1997");
  EXPECT_EQ(banner.text(23, 20, 47), "Press any key to continue...");

  const Dump form = r.dump("form");
  EXPECT_EQ(form.text(2, 24, 54), "VESKAN Version 1.0 (April 1995)");
  EXPECT_EQ(form.text(5, 16, 72), "Input file 1:   examples/rest1.asc" + std::string(23, ' '));
  EXPECT_EQ(form.text(9, 22, 35), "Frames:   400 ");
  EXPECT_EQ(form.text(11, 32, 49), "examples/1020.loc ");
  EXPECT_EQ(form.text(13, 32, 32), "2");
  EXPECT_EQ(form.text(15, 32, 36), "0.5  ");
  EXPECT_EQ(form.text(17, 32, 32), "y");
  EXPECT_EQ(form.text(25, 18, 33), "F2  display list");
  EXPECT_EQ(form.cursorRow, 5);
  EXPECT_EQ(form.cursorColumn, 32);

  const Dump edited = r.dump("edited");
  EXPECT_EQ(edited.text(9, 32, 35), "0   ");
  EXPECT_EQ(edited.cursorRow, 9);
  EXPECT_EQ(edited.cursorColumn, 35);

  EXPECT_EQ(r.dump("message").text(23, 23, 56), "ERROR: Illegal number of frames...");
  const Dump after = r.dump("after");
  EXPECT_EQ(after.text(23, 1, 80), std::string(80, ' '));
  EXPECT_EQ(after.cursorRow, 9) << "the cursor is in Frames";
  EXPECT_EQ(after.cursorColumn, 32);
  EXPECT_EQ(r.dump("question").text(23, 27, 52), "Do you want to quit (Y/n)?");
  EXPECT_EQ(r.bells(), 2) << "the message and the key q at the question";
}

TEST_F(Program, EscAtAMessageThenNoReturnsWithTheFieldAsBefore) {
  const ProgramRun r = run("esc", "Enter PgDn F10 dump:message Esc dump:question n dump:back Esc Enter",
                    "a.asc b.asc 256 examples/1020.loc 7");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.dump("message").text(23, 19, 59), "ERROR: Palette must be between 1 and 6...");
  const Dump back = r.dump("back");
  EXPECT_EQ(back.text(2, 24, 54), "VESKAN Version 1.0 (April 1995)") << "a full redraw";
  EXPECT_EQ(back.text(23, 1, 80), std::string(80, ' '));
  EXPECT_EQ(back.cursorRow, 17) << "still in Polarity on, not in Palette";
}

TEST_F(Program, LocfileAndTheFourthArgument) {
  const ProgramRun fromEnvironment = run("locfile", "Enter dump:form Esc y", "", "LOCFILE=examples/1020.loc");
  EXPECT_EQ(fromEnvironment.status, 0);
  const Dump form = fromEnvironment.dump("form");
  EXPECT_EQ(form.text(11, 32, 49), "examples/1020.loc ");
  EXPECT_EQ(form.text(5, 32, 36), "*.asc");

  const ProgramRun overridden =
      run("override", "Enter dump:form Esc y", "a b c other.loc", "LOCFILE=examples/1020.loc");
  EXPECT_EQ(overridden.dump("form").text(11, 32, 49), "other.loc" + std::string(9, ' '));
  EXPECT_EQ(overridden.dump("form").text(9, 32, 35), "c   ");
}

TEST_F(Program, CtrlKAndCtrlUClearAFieldKeepingItsWidth) {
  const ProgramRun r = run("clear", "Enter Right*8 Ctrl+K dump:rest Down*3 Right*4 Ctrl+U dump:whole \"7\" dump:typed Esc y",
                           "examples/rest1.asc b.asc 256 examples/1020.loc");
  EXPECT_EQ(r.status, 0) << r.err;
  const Dump rest = r.dump("rest");
  EXPECT_EQ(rest.text(5, 32, 72), "examples" + std::string(33, ' ')) << "blank from the cursor to the field's end";
  EXPECT_EQ(rest.cursorColumn, 40);
  const Dump whole = r.dump("whole");
  EXPECT_EQ(whole.text(11, 32, 49), std::string(18, ' ')) << "the montage field keeps its width";
  EXPECT_EQ(whole.cursorRow, 11);
  EXPECT_EQ(whole.cursorColumn, 32);
  EXPECT_EQ(r.dump("typed").text(11, 32, 34), "7  ");
}

TEST_F(Program, MontageMessagesComeFirst) {
  const ProgramRun r = run("montage", "Enter F10 dump:missing Enter", "a.asc b.asc 0 /nonexistent.loc 9 0");
  EXPECT_EQ(r.status, 3) << "the script ends at the next key wait";
  EXPECT_EQ(r.err, "veskan: /nonexistent.loc: cannot open the file\nkey script ended\n");
  EXPECT_EQ(r.dump("missing").text(23, 18, 61), "ERROR: Cannot read montage, press any key...");
  EXPECT_EQ(r.dump("end").cursorRow, 11) << "the cursor is in Montage file";
}

TEST(ProgramExit, AConfirmedQuitClearsTheScreenAndExitsWithZero) {
  const auto quitAtOnce = [] {
    const KeyFeeder keys{Key::enter, Key::esc, Key::enter};
    const char* arguments[] = {"veskan"};
    runProgram(1, arguments);
  };
  EXPECT_EXIT(quitAtOnce(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
