// The whole program fed arbitrary key bytes on a matrix of more frames than
// the screen has pixels: the overview, its zoom levels, pans, maps, help and
// S, with keys typed while the views are drawn.
#include <sanitizer/lsan_interface.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/program_harness.h"

namespace {
std::string drives;
std::filesystem::path saves;

// Just more frames than the screen's 480 rows, so that the overview is what
// shows, and four channels on a 3 x 3 grid: the matrix, its block levels and
// the overview cost frames x frames for every input.
constexpr int frames = 482, channels = 4;
std::string longFile(int count, int shift) {
  std::string text;
  for (int f = 0; f < count; ++f)
    for (int c = 0; c < channels; ++c)
      text += std::to_string(((f / 29 + c * (5 + shift)) % 17) - 8) + (c < channels - 1 ? " " : "\n");
  return text;
}

// Starts from the state harnessReset leaves and leaves it again, so that an
// input frees what it took: the fuzzer runs every input that finds something
// new a second time, with a leak check, when its allocations outnumber its
// frees.
void runKeys(const KeyScript& script) {
  // Keys arrive together, so that some come while a view is drawn.
  KeyScript grouped;
  for (std::size_t i = 0; i < script.steps.size(); i += 3) {
    ScriptStep step{ScriptStep::keys, {}, {}};
    for (std::size_t k = i; k < std::min(i + 3, script.steps.size()); ++k)
      step.codes.push_back(script.steps[k].codes.front());
    grouped.steps.push_back(step);
  }
  headlessStart(grouped, harnessDirectory());
  static const char* const arguments[] = {"veskan", "C:\\LONG1.ASC", "C:\\LONG2.ASC", "482", "C:\\SMALL.LOC"};
  // At the program's own size, with fontconfig set up afresh, writing S's
  // and M's figures cost more than the overview.
  const RunSettings settings = harnessRunSettings();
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
  // What fontconfig keeps for good LeakSanitizer takes in part for leaks (it
  // refers to a pattern's elements by their distance from the pattern), so
  // it is set up here, by a run past the banner, F10, S and M with the leak
  // checker looking away; all of it is let go at exit.
  static const std::uint8_t warmUp[] = {' ', 0x03, 'S', 'M'};
  __lsan_disable();
  runKeys(harnessKeys(warmUp, sizeof warmUp));
  __lsan_enable();
  std::atexit(pageFontsRelease);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  runKeys(harnessKeys(data, size));
  return 0;
}
