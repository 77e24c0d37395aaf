// Key scripts from files through the program: only a regular file of at most
// 1 MiB is read; a directory, a device, a FIFO or a larger file ends the
// program with status 2 and a message, at once and without growing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "shell/tests/program_run.h"

namespace {

using namespace programrun;
using KeyScriptFileRun = ProgramTest;

TEST_F(KeyScriptFileRun, OnlyRegularFilesWithinTheBoundAreRead) {
  const fs::path dir = fs::temp_directory_path() / ("veskan-key-files-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "directory");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::ofstream(dir / "large") << std::string((std::size_t{1} << 20) + 1, ' ');
  std::ofstream(dir / "fits") << std::string((std::size_t{1} << 20) - 12, ' ') << "Enter Esc y\n";
  const struct {
    std::string file;
    std::string message;  // empty: the script runs
  } cases[] = {
      {(dir / "directory").string(), "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {(dir / "fifo").string(), "not a regular file"},
      {(dir / "large").string(), "larger than 1 MiB"},
      {(dir / "absent").string(), "No such file or directory"},
      {(dir / "fits").string(), ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const ProgramRun r = run("keyfile" + std::to_string(++n), "@" + c.file, "");
    if (c.message.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "veskan: cannot read the key script file '" + c.file + "': " + c.message + "\n");
    EXPECT_LT(r.peakKilobytes, 200 * 1024);
  }
  fs::remove_all(dir);
}

}  // namespace
