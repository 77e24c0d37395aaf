// The whole program fed arbitrary key bytes on a run with microstate classes:
// K's strips, legend and class maps and G's GFP curves on the one-pixel-a-pair
// screen and on the overview, mixed with every other key of both screens.
#include <sanitizer/lsan_interface.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/program_harness.h"

namespace {
std::string drives;
std::filesystem::path saves;

// Just more frames than the screen's 480 rows for the overview, fewer of them
// for the other screen; four channels on a 3 x 3 grid keep the fit cheap.
constexpr int frames = 482, channels = 4;
std::string longFile(int count, int shift) {
  std::string text;
  for (int f = 0; f < count; ++f)
    for (int c = 0; c < channels; ++c)
      text += std::to_string(((f / 29 + c * (5 + shift)) % 17) - 8 + (f * 7 + c) % 3) + (c < channels - 1 ? " " : "\n");
  return text;
}

// The first byte picks the screen; the rest are the keys.  Starts from the
// state harnessReset leaves and leaves it again, so that an input frees what
// it took and the fuzzer does not run it a second time for a leak check.
void runKeys(const std::uint8_t* data, std::size_t size) {
  const bool overview = size > 0 && (data[0] & 1) != 0;
  KeyScript script = harnessKeys(size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0);
  headlessStart(script, harnessDirectory());
  const char* const arguments[] = {"veskan", "C:\\LONG1.ASC", "C:\\LONG2.ASC", overview ? "482" : "300",
                                   "C:\\SMALL.LOC"};
  RunSettings settings = harnessRunSettings();
  settings.classes.clusters = 3;
  settings.classes.restarts = 1;
  const int status = harnessRun([&] { runProgram(static_cast<int>(std::size(arguments)), arguments, settings); });
  if (status != 0 && status != 1 && status != 3) std::abort();
  // What S saved goes, so that the names never run out.
  for (const auto& entry : std::filesystem::directory_iterator(saves))
    if (entry.path().filename().string().find("-veskan") != std::string::npos) std::filesystem::remove(entry.path());
  harnessReset(drives);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  harnessInitialise();
  namespace fs = std::filesystem;
  const fs::path tree = fs::path(harnessDirectory()) / "tree";
  fs::create_directories(tree);
  harnessWriteFile((tree / "LONG1.ASC").string(), longFile(frames, 0));
  harnessWriteFile((tree / "LONG2.ASC").string(), longFile(frames, 3));
  harnessWriteFile((tree / "SMALL.LOC").string(), "//LAYOUT\nCHANNELS 4\nELECTRODES 4\nFORMAT 3 by 3\nASSIGN #0 #2 #6 #8\n");
  drives = "C=" + tree.string();
  saves = tree;
  harnessReset(drives);
  // fontconfig's lasting state is set up by a run past the banner, F10, S and
  // M with the leak checker looking away, as the overview's target does.
  static const std::uint8_t warmUp[] = {0, ' ', 0x03, 'S', 'M'};
  __lsan_disable();
  runKeys(warmUp, sizeof warmUp);
  __lsan_enable();
  std::atexit(pageFontsRelease);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  runKeys(data, size);
  return 0;
}
