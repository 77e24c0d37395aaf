// The exit handler lets one process run the program many times: every way out
// still restores the device first and then hands over the status.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/frontend.h"
#include "platform/frontends/headless/headless.h"
#include "platform/keyboard.h"

namespace fs = std::filesystem;

namespace {
struct Unwound {
  int status;
};

bool deviceRestored = false;
bool restoredBeforeHandler = false;

void restore() { deviceRestored = true; }
void throwStatus(int status) {
  restoredBeforeHandler = deviceRestored;
  throw Unwound{status};
}
void returnAtOnce(int) {}

const FrontEnd restoring{"restoring", nullptr, nullptr, nullptr, nullptr, nullptr, restore};

int statusOf(void (*way)()) {
  deviceRestored = restoredBeforeHandler = false;
  try {
    way();
  } catch (const Unwound& u) {
    return u.status;
  }
  return -1;
}
}  // namespace

TEST(ConsoleExitHandler, GetsTheStatusAfterTheDeviceIsRestored) {
  frontEndInstall(&restoring);
  consoleSetExitHandler(throwStatus);
  EXPECT_EQ(statusOf([] { consoleExit(4); }), 4);
  EXPECT_TRUE(restoredBeforeHandler);
  EXPECT_EQ(statusOf([] { consoleFatal("", 1); }), 1);
  EXPECT_TRUE(restoredBeforeHandler);
  consoleSetExitHandler(nullptr);
  frontEndInstall(nullptr);
}

TEST(ConsoleExitHandler, AHandlerThatReturnsStillEndsTheProcess) {
  EXPECT_EXIT(
      {
        consoleSetExitHandler(returnAtOnce);
        consoleExit(6);
      },
      testing::ExitedWithCode(6), "");
  EXPECT_EXIT(
      {
        consoleSetExitHandler(returnAtOnce);
        consoleFatal("gone", 5);
      },
      testing::ExitedWithCode(5), "");
}

TEST(ConsoleExitHandler, QuietHeadlessScriptEndsWithoutDumps) {
  const fs::path dir = fs::temp_directory_path() / ("veskan_quiet_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  keyBufferClear();
  headlessQuiet(true);
  headlessStart(parseKeyScript("a dump dump:x"), dir.string());
  consoleSetExitHandler(throwStatus);
  EXPECT_EQ(statusOf([] {
              for (;;) keyRead();
            }),
            3);
  consoleSetExitHandler(nullptr);
  headlessQuiet(false);
  frontEndInstall(nullptr);
  EXPECT_TRUE(fs::is_empty(dir));
  fs::remove_all(dir);
}

namespace {
// What standard error receives while fn runs.
template <class F>
std::string standardErrorOf(F fn) {
  std::fflush(stderr);
  char name[] = "/tmp/veskan_console_stderr_XXXXXX";
  const int fd = mkstemp(name);
  const int saved = dup(STDERR_FILENO);
  dup2(fd, STDERR_FILENO);
  fn();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text(4096, '\0');
  text.resize(std::size_t(std::max<ssize_t>(0, pread(fd, text.data(), text.size(), 0))));
  close(fd);
  unlink(name);
  return text;
}

TEST(ConsoleDiagnostic, WrittenAtOnceOrHeldUntilTheTerminalIsGivenBack) {
  EXPECT_EQ(standardErrorOf([] { consoleDiagnostic("a.asc: line 3: no number"); }),
            "veskan: a.asc: line 3: no number\n");
  std::string whileHeld, onRelease;
  whileHeld = standardErrorOf([] {
    consoleHoldDiagnostics(true);
    consoleDiagnostic("first");
    consoleDiagnostic("second");
  });
  onRelease = standardErrorOf([] { consoleHoldDiagnostics(false); });
  EXPECT_EQ(whileHeld, "");
  EXPECT_EQ(onRelease, "veskan: first\nveskan: second\n");
  // Released once, nothing is written twice.
  EXPECT_EQ(standardErrorOf([] { consoleHoldDiagnostics(false); }), "");
}
}  // namespace
