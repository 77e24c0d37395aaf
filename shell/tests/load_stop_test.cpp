// Esc typed while the files of a run are read, as a user types it: the
// reading stops and the form comes back as it was; any other key typed then
// waits for the screen that follows the reading.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "shell/tests/program_run.h"

namespace {

using namespace programrun;
using LoadStop = ProgramTest;

TEST_F(LoadStop, EscWhileReadingReturnsToTheFormAndOtherKeysWaitForTheScreen) {
  const fs::path dir = fs::temp_directory_path() / ("veskan_load_stop_" + std::to_string(::getpid()));
  fs::create_directories(dir / "out");
  {
    // 20000 frames of the example montage's 19 channels, fewer than asked for.
    std::ofstream f(dir / "long.asc");
    for (int frame = 0; frame < 20000; ++frame)
      for (int c = 0; c < 19; ++c) f << (frame * 7 + c * 13) % 41 - 20 << (c < 18 ? ' ' : '\n');
  }
  const std::string file = (dir / "long.asc").string();
  const auto arguments = [&](const char* frames) {
    return file + " " + file + " " + frames + " examples/1020.loc --export-dir=" + (dir / "out").string();
  };

  // Esc in the buffer with F10, as if typed at once.
  const ProgramRun stopped = run("stopped", "Enter Down Down {F10 Esc} dump:after Esc y", arguments("30000"));
  EXPECT_EQ(stopped.status, 0) << stopped.err;
  EXPECT_EQ(stopped.err, "");
  ASSERT_TRUE(stopped.dumped("after")) << "the form is back in text mode, no matrix screen came up";
  const Dump form = stopped.dump("after");
  EXPECT_EQ(form.text(5, 16, 28), "Input file 1:");
  EXPECT_EQ(form.text(5, 32, 31 + int(file.size())), file);
  EXPECT_EQ(form.text(9, 22, 36), "Frames:   30000") << "the field as it was given, not the frames read";
  EXPECT_EQ(form.message(), "") << "nothing said, not even the reading";
  EXPECT_EQ(form.cursorRow, 9) << "the field F10 was pressed in";
  // Generous: the whole program, started and ended, not the stop alone (and
  // valgrind's start).
  EXPECT_LT(stopped.seconds, 30.0);

  // S with F10: the frames asked for are read, the overview comes up and saves.
  const ProgramRun read = run("read", "Enter {F10 S} dump:overview Esc dump:after Esc y", arguments("4000"));
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_TRUE(read.dumped("overview", ".png"));
  EXPECT_NE(read.err.find("veskan: view saved as "), std::string::npos) << read.err;
  EXPECT_EQ(read.dump("after").text(9, 22, 35), "Frames:   4000");
  fs::remove_all(dir);
}

}  // namespace
