// Options as a new user tries them: where S and M write, and what --help and
// --version print.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "shell/tests/program_run.h"

namespace {

using namespace programrun;
using OptionsRun = ProgramTest;

// --export-dir is made when missing, as --dump-dir is; one that cannot be
// made is a usage error before anything is shown.
TEST_F(OptionsRun, TheExportDirectoryIsMadeWhenMissing) {
  const fs::path dir = fs::temp_directory_path() / ("veskan-export-dir-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path out = dir / "new" / "deeper";
  const ProgramRun r = run("made", "Enter F10 S M Esc Esc y",
                           "examples/rest1.asc examples/rest2.asc 100 examples/1020.loc --export-dir=" + out.string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("cannot write"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(out / "rest1-veskan-maps-1.png")) << r.err;
  std::size_t written = 0;
  for (const auto& entry : fs::directory_iterator(out)) written += entry.path().extension() == ".npy";
  EXPECT_EQ(written, 1u) << r.err;

  std::ofstream(dir / "plain") << "a file\n";
  const ProgramRun refused = run("refused", "Enter F10 Esc Esc y",
                                 "examples/rest1.asc examples/rest2.asc 100 examples/1020.loc --export-dir=" +
                                     (dir / "plain" / "sub").string());
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "veskan: cannot create the export directory '" + (dir / "plain" / "sub").string() +
                             "': Not a directory\n");
  // A file in the folder's place is said to be one.
  const ProgramRun onAFile = run("onafile", "Enter F10 Esc Esc y",
                                 "examples/rest1.asc examples/rest2.asc 100 examples/1020.loc --export-dir=" +
                                     (dir / "plain").string());
  EXPECT_EQ(onAFile.status, 2);
  EXPECT_EQ(onAFile.err, "veskan: cannot create the export directory '" + (dir / "plain").string() +
                             "': it is a file, not a directory\n");
  fs::remove_all(dir);
}

// What is asked for goes to standard output with status 0, so that it can
// be piped; a usage error stays on standard error with status 2.
TEST_F(OptionsRun, HelpAndVersionGoToStandardOutput) {
  const struct {
    const char* option;
    int status;
    std::string out, err;  // the start of each
  } cases[] = {
      {"--help", 0, "usage: veskan [OPTIONS]", ""},
      {"--version", 0, "veskan 1.", ""},
      {"--frobnicate", 2, "", "veskan: unknown option '--frobnicate'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    ProgramStart start;
    start.arguments = {c.option};
    const ProgramRun r = run(std::string("asked") + c.option, start);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.out.starts_with(c.out)) << r.out;
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    EXPECT_EQ(r.out.empty(), c.out.empty()) << r.out;
    EXPECT_EQ(r.err.empty(), c.err.empty()) << r.err;
  }
  // The help names the options a user looks for.
  ProgramStart help;
  help.arguments = {"--help"};
  EXPECT_NE(run("help", help).out.find("--average-reference"), std::string::npos);
}

}  // namespace
