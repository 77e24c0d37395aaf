#include "platform/frontends/headless/headless.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/keyboard.h"

namespace fs = std::filesystem;

TEST(Headless, KeysArriveOneAtATimeUnlessGrouped) {
  keyBufferClear();
  headlessStart(parseKeyScript("{a F2} c Right"), fs::temp_directory_path().string());
  EXPECT_EQ(keyWaiting(), 0) << "nothing is typed before the program asks";
  EXPECT_EQ(keyRead(), 'a');
  EXPECT_EQ(keyWaiting(), 1) << "a group is in the buffer together";
  EXPECT_EQ(keyReadCode(), Key::f2);
  EXPECT_EQ(keyWaiting(), 0);
  EXPECT_EQ(keyReadCode(), 'c');
  EXPECT_EQ(keyWaiting(), 0) << "the next script key waits until the program reads";
  EXPECT_EQ(keyReadCode(), Key::right);
  frontEndInstall(nullptr);
}

TEST(Headless, ScriptEndDumpsAndExitsWithThree) {
  const fs::path dir = fs::temp_directory_path() / ("veskan_headless_end_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  EXPECT_EXIT(
      {
        headlessStart(parseKeyScript("dump x dump:named"), dir.string());
        keyRead();
        keyRead();
      },
      testing::ExitedWithCode(3), "key script ended");
  for (const char* name : {"001.txt", "named.txt", "end.txt"}) EXPECT_TRUE(fs::exists(dir / name)) << name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  EXPECT_EXIT(
      {
        headlessStart(parseKeyScript("dump:named"), dir.string(), TextDump::picture);
        keyRead();
      },
      testing::ExitedWithCode(3), "key script ended");
  for (const char* name : {"named.png", "end.png"}) EXPECT_TRUE(fs::exists(dir / name)) << name;
  EXPECT_FALSE(fs::exists(dir / "named.txt"));
  fs::remove_all(dir);
}

namespace {
struct CliRun {
  int status;
  std::string err;
};

CliRun runVeskan(const std::string& arguments) {
  // Per process: test runs of two checkouts at once must not read each other's messages.
  const fs::path err = fs::temp_directory_path() / ("veskan_cli_err_" + std::to_string(::getpid()) + ".txt");
  // Without a display, so that --ui=auto cannot open a window on a desktop.
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(VESKAN_BINARY_DIR) + "/veskan " +
                              arguments + " </dev/null >/dev/null 2>" + err.string();
  const int raw = std::system(command.c_str());
  std::ifstream in(err);
  std::stringstream text;
  text << in.rdbuf();
  in.close();
  std::error_code ignored;
  fs::remove(err, ignored);
  return CliRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text.str()};
}
}  // namespace

TEST(CommandLine, StatusesAndMessages) {
  const fs::path dir = fs::temp_directory_path() / ("veskan_cli_dumps_" + std::to_string(::getpid())) / "made";
  fs::remove_all(dir.parent_path());
  const struct {
    std::string arguments;
    int status;
    std::string errorPart;
  } cases[] = {
      {"--frobnicate", 2, "unknown option '--frobnicate'"},
      {"--ui=bogus", 2, "unknown user interface"},
      {"a.asc b.asc", 2, "--ui=headless"},  // not a terminal, and auto cannot guess
      {"--ui=headless --keys='Enter Sparkle'", 2, "'Sparkle'"},
      {"--ui=headless --keys=@/nonexistent/keys.txt", 2, "cannot read the key script"},
      {"--ui=headless --dump-dir=" + dir.string() + " --keys=''", 3, "key script ended"},
      {"--ui=headless --dump-text-as=gif --keys=''", 2, "--dump-text-as takes txt or png"},
      {"--legend=", 2, "--legend needs a value"},
      {"--legend=l.gif", 2, "l.gif: --legend writes .png, .svg or .pdf files"},
      {"--legend=l.png 1 1 x", 2, "--legend takes at most PALETTE and ENHANCEMENT"},
      {"--batch --legend=l.png", 2, "--legend is a command of its own"},
      {"--legend=l.png --frames2=4", 2, "need --batch"},
      {"--legend=l.png 7", 1, "palette '7': ERROR: Palette must be between 1 and 6..."},
      {"--legend=l.png 1 0", 1, "enhancement '0': ERROR: Enhancement must be positive..."},
      {"--legend=l.png --polarity=x", 1, "--polarity 'x': ERROR: Polarity must be Y or N..."},
      {"--colormap=jet", 2, "unknown colour map 'jet' (use palette1 to palette6, viridis"},
      {"--range=0.9:0.5", 2, "--range: LO 0.9 is not below HI 0.5"},
      {"--range=0.9", 2, "--range: '0.9' is neither LO:HI"},
      {"--pair=3", 2, "--pair needs two frame numbers"},
      {"--pair=3,4", 2, "--maps-figure and --pair go together"},
      {"--maps-figure=m.pdf --pair=3,4", 2, "--maps-figure needs --batch"},
      {"--batch --maps-figure=m.gif --pair=0,0 a b 1 c", 2, "m.gif: --maps-figure writes .png, .svg or .pdf files"},
      {"--batch --labels --values=v.npy a b 1 c", 2, "--labels goes with --maps-figure"},
      {"--batch --interpolation=nearest a b 1 c", 2, "--interpolation is spline or grid, not 'nearest'"},
      {"--batch --map-scale=rms a b 1 c", 2, "--map-scale is unit or normalised, not 'rms'"},
      {"--batch --map-range=-5 a b 1 c", 2, "--map-range is a positive number, auto or robust, not '-5'"},
      {"--batch --map-range=5uV a b 1 c", 2, "--map-range is a positive number, auto or robust, not '5uV'"},
  };
  for (const auto& c : cases) {
    const CliRun run = runVeskan(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments;
    EXPECT_NE(run.err.find(c.errorPart), std::string::npos) << c.arguments << " said: " << run.err;
    if (c.status == 2) {
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << c.arguments;
    }
  }
  EXPECT_TRUE(fs::exists(dir / "end.txt")) << "the dump directory is created when missing";
  fs::remove_all(dir.parent_path());
}
