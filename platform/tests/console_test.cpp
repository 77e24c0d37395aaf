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
