#pragma once
// The whole program under the harness: a small fixed tree of drives holding
// the example files, so that the file chooser's listings are the same on every
// run and on every machine, and the program started on them as a user would.
#include <sanitizer/lsan_interface.h>
#include <sys/stat.h>

#include "fuzz/harness.h"
#include "output/cairo_page.h"
#include "shell/program.h"

#include <array>
#include <vector>

namespace harnessdetail {
inline void copyExample(const char* name, const std::filesystem::path& to) {
  std::filesystem::copy_file(std::filesystem::path(VESKAN_SOURCE_DIR) / "examples" / name, to,
                             std::filesystem::copy_options::overwrite_existing);
}

// The first 240 frames of an example frame file (of 400).  A file parsed
// ahead still fills one whole chunk of 4096 values and goes on into the next,
// and the 32 frames a run asks for are there many times over; the rest was
// parsed for every input and reached nothing more.
inline void copyFrames(const char* name, const std::filesystem::path& to) {
  std::ifstream in(std::filesystem::path(VESKAN_SOURCE_DIR) / "examples" / name);
  std::string text, line;
  for (int frame = 0; frame < 240 && std::getline(in, line); ++frame) text += line + "\n";
  if (!in) std::abort();
  harnessWriteFile(to.string(), text);
}

// The directories of the tree, where S and M write beside file 1.
inline std::array<std::filesystem::path, 4> treeDirectories() {
  const std::filesystem::path tree = std::filesystem::path(harnessDirectory()) / "tree";
  return {tree, tree / "EEG", tree / "sub dir", tree / "sub dir" / "deeper"};
}

inline timespec modifiedAt(const std::filesystem::path& directory) {
  struct stat st {};
  if (stat(directory.c_str(), &st) != 0) std::abort();
  return st.st_mtim;
}

// Each directory's modification time when it last held only the tree.
inline std::array<timespec, 4>& cleanTimes() {
  static std::array<timespec, 4> times{};
  return times;
}

inline void noteCleanTimes() {
  const std::array<std::filesystem::path, 4> directories = treeDirectories();
  for (std::size_t i = 0; i < directories.size(); ++i) cleanTimes()[i] = modifiedAt(directories[i]);
}

// Whatever a run saved (its names hold "-veskan-") removed, looked for only
// in a directory whose modification time says something was written in it.
inline void removeSaved() {
  namespace fs = std::filesystem;
  const std::array<fs::path, 4> directories = treeDirectories();
  for (std::size_t i = 0; i < directories.size(); ++i) {
    const timespec now = modifiedAt(directories[i]), clean = cleanTimes()[i];
    if (now.tv_sec == clean.tv_sec && now.tv_nsec == clean.tv_nsec) continue;
    std::error_code ec;
    std::vector<fs::path> saved;
    for (const fs::directory_entry& entry : fs::directory_iterator(directories[i], ec))
      if (entry.path().filename().string().find("-veskan-") != std::string::npos) saved.push_back(entry.path());
    for (const fs::path& path : saved) fs::remove(path, ec);
    cleanTimes()[i] = modifiedAt(directories[i]);
  }
}
}  // namespace harnessdetail

// Makes the tree in the harness's directory; the drive table, in the form of
// VESKAN_DRIVES, that names it.
inline std::string harnessMakeExampleTree() {
  namespace fs = std::filesystem;
  using harnessdetail::copyExample;
  using harnessdetail::copyFrames;
  const fs::path tree = fs::path(harnessDirectory()) / "tree";
  fs::create_directories(tree / "EEG");
  fs::create_directories(tree / "sub dir" / "deeper");
  copyFrames("rest1.asc", tree / "EEG" / "REST1.ASC");
  copyFrames("rest2.asc", tree / "EEG" / "REST2.ASC");
  copyExample("1020.loc", tree / "EEG" / "1020.LOC");
  copyFrames("rest1.asc", tree / "a long name for rest1.asc");
  copyExample("1020.loc", tree / "sub dir" / "montage.loc");
  harnessWriteFile((tree / "EMPTY.ASC").string(), "");
  harnessWriteFile((tree / "BAD.LOC").string(), "//LAYOUT CHANNELS 2 FORMAT 2 x 2 ASSIGN #0\n");
  harnessWriteFile((tree / "sub dir" / "deeper" / "x.asc").string(), "1 2 3\n");
  harnessWriteFile((tree / ".hidden.asc").string(), "1\n");
  harnessdetail::noteCleanTimes();
  // D: is a directory of C:, E: a drive without a disk.  The working directory
  // lies on none of them, so every run starts at the root of C:.
  return "C=" + tree.string() + ";D=" + (tree / "EEG").string() + ";E=" + (tree / "missing").string();
}

// The drive table of the example tree, made at the first call (from
// LLVMFuzzerInitialize, after harnessInitialise).
inline const std::string& harnessExampleDrives() {
  static const std::string drives = harnessMakeExampleTree();
  return drives;
}

// The settings a whole-program target runs with.  One thread computes, as
// the fuzzer gives each target one core.  S's and M's figures are drawn
// small (the same drawing, a small part of the pixels to shade, fill and
// deflate) and keep the fonts set up between inputs (harnessExampleStart).
inline RunSettings harnessRunSettings() {
  RunSettings settings;
  settings.threads = 1;
  settings.matrixFigurePngScale = 0.25;
  settings.mapsFigurePngScale = 0.25;
  settings.mapsFigureShadingPixels = 1.0e4;
  settings.figureFonts = PageFonts::keep;
  return settings;
}

inline int harnessRunExampleProgram();

// Once a process, from LLVMFuzzerInitialize: the tree made, the state every
// run starts from, and the fonts of S's and M's figures set up.  The figures
// keep the fonts set up between inputs: setting fontconfig up afresh (parsing
// its configuration) cost more than the figure.  Part of what it keeps for
// good LeakSanitizer takes for leaks (it refers to a pattern's elements by
// their distance from the pattern, not by a pointer), so it is made here, by
// a run that writes both figures with the leak checker looking away; what an
// input leaks is still found, and all of it is let go at exit.
inline void harnessExampleStart() {
  harnessInitialise();
  harnessReset(harnessExampleDrives());
  // Past the banner, F10, then S and M on the matrix.
  static const std::uint8_t run[] = {' ', 0x03, 'S', 'M'};
  __lsan_disable();
  headlessStart(harnessKeys(run, sizeof run), harnessDirectory());
  (void)harnessRunExampleProgram();
  __lsan_enable();
  std::atexit(pageFontsRelease);
}

// The program on the example files, F10 ready to run, the keys given with
// headlessStart: the status it ended with, or -1 when it returned.  One thread
// computes, as the fuzzer gives each target one core.  It starts from the
// state harnessReset leaves and leaves that state again: whatever the run
// saved (S writes beside file 1) is removed, so that every input meets the
// same tree, and what the run took (the key script, the drive table, the
// directory listings) is let go within the input, as the fuzzer runs every
// input that finds something new a second time, with a leak check, when its
// allocations outnumber its frees.
inline int harnessRunExampleProgram() {
  static const char* const arguments[] = {"veskan", "C:\\EEG\\REST1.ASC", "C:\\EEG\\REST2.ASC", "32",
                                          "C:\\EEG\\1020.LOC"};
  const RunSettings settings = harnessRunSettings();
  const int status = harnessRun([&] { runProgram(static_cast<int>(std::size(arguments)), arguments, settings); });
  harnessdetail::removeSaved();
  harnessReset(harnessExampleDrives());
  return status;
}
