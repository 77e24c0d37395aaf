// The program's answer when it cannot open its window.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs the built program through the shell and reads back what it wrote to standard error.
TEST(WindowStart, WithoutDisplaySaysSoInOneLine) {
  // The process id keeps test processes that run at the same time out of each other's file.
  const fs::path err = fs::temp_directory_path() / ("veskan_window_err_" + std::to_string(::getpid()) + ".txt");
  struct Case {
    const char* environment;
    const char* says;
  };
  const Case cases[] = {
      {"env -u DISPLAY -u WAYLAND_DISPLAY", "neither DISPLAY nor WAYLAND_DISPLAY"},
      // A display that is named but not there.
      {"env -u WAYLAND_DISPLAY DISPLAY=:9999", "cannot open the display"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    // Under the sanitizers D-Bus, which SDL starts, would count as our leak.
    const std::string suppressions =
        std::string(VESKAN_SOURCE_DIR) + "/platform/frontends/window/tests/desktop_libraries.supp";
    // The shell expands the last LSAN_OPTIONS part before env runs, adding the caller's own
    // options after a colon only if there are any. The 2> empties the file, so each case reads
    // only its own output.
    const std::string command = std::string(c.environment) +
                                " LSAN_OPTIONS=print_suppressions=0:suppressions=" + suppressions +
                                "${LSAN_OPTIONS:+:$LSAN_OPTIONS} " + VESKAN_BINARY_DIR +
                                "/veskan --ui=window </dev/null >/dev/null 2>" + err.string();
    const int raw = std::system(command.c_str());
    std::ifstream in(err);
    std::stringstream text;
    text << in.rdbuf();
    const std::string said = text.str();
    // A program ended by a signal counts as -1, which can never pass for exit status 2.
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 2);
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    // Exactly one newline also means that no library added a line of its own.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }
  fs::remove(err);
}

}  // namespace
