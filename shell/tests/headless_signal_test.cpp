// The headless program has no device to put back, so SIGINT, SIGTERM and
// SIGHUP keep their default action: the program ends by the signal, which a
// shell reports as 128 + its number.  Sent while the viewer is busy loading.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/tests/program_run.h"
#include "testsupport/dos_fixture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The read position of the process's descriptor for the file, or -1 while it has none open.
long long readPosition(pid_t pid, const fs::path& file) {
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    if (fs::read_symlink(fd.path(), ec) != file) continue;
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + fd.path().filename().string());
    std::string key;
    long long position = -1;
    while (info >> key)
      if (key == "pos:" && info >> position) return position;
  }
  return -1;
}

TEST(HeadlessSignal, EndsTheProgramByTheSignalWhileItLoads) {
  // valgrind delivers signals by its own scheduler: a signal sent to a
  // program it runs while that is stopped was seen lost when every test
  // program ran under it at once.  The plain and sanitizer builds check this.
  if (programrun::underValgrind()) GTEST_SKIP() << "valgrind delivers the program's signals itself";
  TempTree tree;
  // Blanks first: the viewer skips them for a while before the first frame.
  const fs::path frames = tree.path("blanks.asc");
  {
    std::ofstream out(frames, std::ios::binary);
    const std::string blanks(1 << 20, ' ');
    for (int i = 0; i < 64; ++i) out << blanks;
    std::ifstream rest(std::string(VESKAN_SOURCE_DIR) + "/examples/rest1.asc", std::ios::binary);
    out << rest.rdbuf();
  }
  const long long size = static_cast<long long>(fs::file_size(frames));
  const std::string examples = std::string(VESKAN_SOURCE_DIR) + "/examples/";
  const std::string program = std::string(VESKAN_BINARY_DIR) + "/veskan";

  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    std::vector<std::string> words = {program,
                                      "--ui=headless",
                                      "--dump-dir=" + tree.path("dumps"),
                                      "--keys=Enter F10 Esc Esc y",
                                      frames.string(),
                                      examples + "rest2.asc",
                                      "400",
                                      examples + "1020.loc"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(0, posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ));
    posix_spawn_file_actions_destroy(&actions);

    // Stopped with its read position inside the file, it is busy loading.
    bool caught = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!caught && std::chrono::steady_clock::now() < deadline) {
      if (readPosition(pid, frames) >= 0) {
        kill(pid, SIGSTOP);
        const long long position = readPosition(pid, frames);
        caught = position >= 0 && position < size;
        if (!caught) kill(pid, SIGCONT);
      }
      if (!caught) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    EXPECT_TRUE(caught) << "the program was never caught loading";
    kill(pid, sig);
    kill(pid, SIGCONT);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status)) << "ended with status " << WEXITSTATUS(status);
    EXPECT_EQ(sig, WTERMSIG(status));
  }
}

}  // namespace
