// The program's answer when its output cannot be written: standard output
// closed or full, a dump that lands on a full disk.  Each case runs the real
// program as a child, with the redirection a user would type.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "shell/tests/program_run.h"

namespace {

namespace fs = std::filesystem;
using programrun::readAll;

struct Outcome {
  int status = -1;
  std::string err;
};

class OutputFault : public ::testing::Test {
 protected:
  fs::path directory = fs::temp_directory_path() /
                       ("veskan_output_" + std::to_string(::getpid()) + "_" +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path dumps = directory / "dumps";

  void SetUp() override {
    fs::remove_all(directory);
    fs::create_directories(dumps);
  }
  void TearDown() override { fs::remove_all(directory); }

  // stdoutRedirection: what the shell does with standard output, such as ">&-".
  // shellFirst: what the shell does before it starts the program, such as a limit.
  Outcome run(const std::string& keys, const std::string& stdoutRedirection, const std::string& arguments = "",
              const std::string& shellFirst = "") {
    const std::string command = "cd " + std::string(VESKAN_SOURCE_DIR) + " && " + shellFirst + "env -u LOCFILE " +
                                VESKAN_BINARY_DIR +
                                "/veskan --ui=headless --dump-dir=" + dumps.string() + " --keys='" + keys + "' " +
                                arguments + " </dev/null " + stdoutRedirection + " 2>" +
                                (directory / "err").string();
    const int raw = std::system(command.c_str());
    Outcome outcome;
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    outcome.err = readAll(directory / "err");
    return outcome;
  }
};

const std::string examples = "examples/rest1.asc examples/rest2.asc 256 examples/1020.loc";

// A wrong key at the quit question rings the bell, the only thing the form
// writes to standard output; then the quit.
TEST_F(OutputFault, LostBellIsReportedOnceAndTheQuitEndsWithStatus2) {
  struct Case {
    const char* redirection;
    const char* error;
  };
  for (const Case& c : {Case{">&-", "Bad file descriptor"}, Case{">/dev/full", "No space left on device"}}) {
    SCOPED_TRACE(c.redirection);
    const Outcome o = run("Enter dump:before Esc x x dump:after y", c.redirection);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, std::string("veskan: cannot write to standard output: ") + c.error + "\n");
    // The dumps went to their files and stayed whole, bells or not.
    const std::string before = readAll(dumps / "before.txt");
    EXPECT_NE(before.find("VESKAN Version 1.0 (April 1995)"), std::string::npos);
    EXPECT_EQ(before.find('\a'), std::string::npos);
    EXPECT_NE(readAll(dumps / "after.txt").find("Do you want to quit (Y/n)?"), std::string::npos);
  }
}

// A montage made for standard output that cannot take it: status 1, said.
TEST_F(OutputFault, AMontageThatCannotBeWrittenEndsWithStatus1) {
  for (const char* redirection : {">&-", ">/dev/full"}) {
    SCOPED_TRACE(redirection);
    const Outcome o = run("", redirection, "--make-montage=biosemi32");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "veskan: standard output: cannot write the montage\n");
  }
}

// With nothing written to standard output there is nothing lost.
TEST_F(OutputFault, ClosedStandardOutputWithoutBellsEndsNormally) {
  const Outcome o = run("Enter Esc y", ">&-");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
}

// A failed output turns a success into a failure, but a failure keeps its own status.
TEST_F(OutputFault, ScriptEndKeepsItsStatusAfterALostBell) {
  const Outcome o = run("Enter Esc x", ">/dev/full");
  EXPECT_EQ(o.status, 3);
  EXPECT_NE(o.err.find("veskan: cannot write to standard output: No space left on device\n"), std::string::npos);
  EXPECT_NE(o.err.find("key script ended"), std::string::npos);
}

// A dump that cannot be written whole (here beyond the file size limit, as on
// a full disk) ends the run at once: the dumps after it would describe a run
// nobody can check.  Nothing is left under its name, nor beside it.
TEST_F(OutputFault, DumpThatCannotBeWrittenWholeEndsWithStatus2) {
  struct Case {
    const char* keys;
    const char* file;
    const char* arguments;
  };
  const Case cases[] = {
      {"Enter dump:form dump:later Esc y", "form.txt", ""},
      {"Enter F10 dump:matrix dump:later Esc Esc y", "matrix.png", examples.c_str()},
      // The numbered dumps and the last one go the same way.
      {"Enter dump", "001.txt", ""},
      {"Enter", "end.txt", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    fs::remove_all(dumps);
    fs::create_directories(dumps);
    // 2 blocks: more than the message, less than any dump; the limit's
    // signal ignored, so that the write fails as on a full disk.
    const Outcome o = run(c.keys, ">/dev/null", c.arguments, "ulimit -f 2; trap '' XFSZ; ");
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "veskan: cannot write the dump " + (dumps / c.file).string() + ": File too large\n");
    EXPECT_TRUE(fs::is_empty(dumps));
  }
}

// A dump's name is checked as every output's is: a symbolic link there is
// replaced, never its target; a FIFO or a device is refused with the checks'
// words (and never waited on).
TEST_F(OutputFault, DumpNamesAreCheckedAsOutputs) {
  const fs::path target = directory / "target.txt";
  std::ofstream(target) << "kept\n";
  fs::create_symlink(target, dumps / "form.txt");
  Outcome o = run("Enter dump:form Esc y", ">/dev/null");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(readAll(target), "kept\n");
  EXPECT_FALSE(fs::is_symlink(dumps / "form.txt"));
  EXPECT_NE(readAll(dumps / "form.txt").find("VESKAN Version 1.0 (April 1995)"), std::string::npos);

  ASSERT_EQ(::mkfifo((dumps / "fifo.txt").c_str(), 0600), 0);
  o = run("Enter dump:fifo dump:later Esc y", ">/dev/null");
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "veskan: cannot write the dump " + (dumps / "fifo.txt").string() + ": not a regular file\n");
  EXPECT_FALSE(fs::exists(dumps / "later.txt"));
  // A device node can be made only with the privilege for it.
  if (::mknod((dumps / "null.txt").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
    o = run("Enter dump:null Esc y", ">/dev/null");
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "veskan: cannot write the dump " + (dumps / "null.txt").string() + ": not a regular file\n");
    EXPECT_TRUE(fs::is_character_file(dumps / "null.txt"));
  }
}

// A dump directory that has become unwritable says why, too.
TEST_F(OutputFault, DumpIntoAFileNotADirectoryNamesTheCause) {
  fs::create_directories(dumps / "form.txt");
  const Outcome o = run("Enter dump:form Esc y", ">/dev/null");
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "veskan: cannot write the dump " + (dumps / "form.txt").string() + ": Is a directory\n");
}

}  // namespace
