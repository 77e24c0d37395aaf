// F1 on the form: the help over the form, and the form back as it was; the
// title that names the average reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/console.h"
#include "platform/frontends/headless/headless.h"
#include "platform/keyboard.h"
#include "shell/program.h"
#include "shell/tests/program_run.h"

namespace {

using namespace programrun;
using Help = ProgramTest;

bool showsLine(const Dump& dump, const std::string& text) {
  return std::any_of(dump.rows.begin(), dump.rows.end(),
                     [&](const std::string& row) { return row.find(text) != std::string::npos; });
}

TEST_F(Help, F1FromAnyFieldAndAnyKeyBringsTheFormBackWhole) {
  // The cursor stands inside Montage file; x after the help must not land there.
  const ProgramRun r = run("form", "Enter PgDn Up Up Up Right Right dump:before F1 dump:help x dump:after Esc y",
                           "examples/rest1.asc examples/rest2.asc 256 examples/1020.loc 2 0.5");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readAll(r.directory / "after.txt"), readAll(r.directory / "before.txt"));
  EXPECT_EQ(r.dump("before").cursorRow, 11);
  EXPECT_EQ(r.dump("before").cursorColumn, 34);

  const Dump help = r.dump("help");
  EXPECT_EQ(help.text(1, 2, 32), "VESKAN help: the parameter form");
  for (const char* line : {"F10 (Esc stops loading)   start the run", "Polarity on       y: the sign counts",
                           "Palette 2 (Dark  blue <-> dark  red)", "Enhancement 0.5, polarity on",
                           "Average reference off", "Press any key to return to the form"})
    EXPECT_TRUE(showsLine(help, line)) << line;
  EXPECT_FALSE(showsLine(help, "failed"));
  EXPECT_FALSE(showsLine(help, "frames asked for"));
}

TEST_F(Help, NamesTheLastFailureUntilTheNextRun) {
  // Palette 7 fails F10; with 1 typed the run goes through (on the 400
  // frames the files have of the 1000 asked for).
  const ProgramRun r = run("failure",
                           "Enter F10 x F1 dump:failed x \"1\" F10 Esc F1 dump:passed x Esc y",
                           "examples/rest1.asc examples/rest2.asc 1000 examples/1020.loc 7 --average-reference");
  EXPECT_EQ(r.status, 0) << r.err;
  // The failed F10 says why; the note comes once, at the F10 that got past the checks.
  EXPECT_EQ(r.err, "veskan: Palette must be between 1 and 6 (Palette)\n");

  const Dump failed = r.dump("failed");
  EXPECT_TRUE(showsLine(failed, "The last run failed: Palette must be between 1 and 6 (Palette)"));
  EXPECT_TRUE(showsLine(failed, "'7' (not 1 to 6)"));
  EXPECT_TRUE(showsLine(failed, "Average reference on"));


  const Dump passed = r.dump("passed");
  EXPECT_FALSE(showsLine(passed, "failed"));
  // The run wrote the frames it used into the form.
  EXPECT_FALSE(showsLine(passed, "frames asked for"));
}

}  // namespace

namespace {

namespace fs = std::filesystem;

struct ProgramEnded {
  int status;
};

TEST(Title, NamesTheAverageReferenceAndOnlyThen) {
  for (const bool averageReference : {false, true}) {
    keyBufferClear();
    headlessStart(parseKeyScript("Enter Esc y"), fs::temp_directory_path().string());
    consoleSetExitHandler([](int status) { throw ProgramEnded{status}; });
    const char* arguments[] = {"veskan"};
    int status = -1;
    try {
      runProgram(1, arguments, RunSettings{.averageReference = averageReference});
    } catch (const ProgramEnded& end) {
      status = end.status;
    }
    consoleSetExitHandler(nullptr);
    frontEndInstall(nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(headlessTitle(), averageReference ? "VESKAN (average reference)" : "") << averageReference;
  }
}

}  // namespace
