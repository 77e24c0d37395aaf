#pragma once
// The whole program under the harness: a small fixed tree of drives holding
// the example files, so that the file chooser's listings are the same on every
// run and on every machine, and the program started on them as a user would.
#include "fuzz/harness.h"
#include "shell/program.h"

#include <vector>

namespace harnessdetail {
inline void copyExample(const char* name, const std::filesystem::path& to) {
  std::filesystem::copy_file(std::filesystem::path(VESKAN_SOURCE_DIR) / "examples" / name, to,
                             std::filesystem::copy_options::overwrite_existing);
}
}  // namespace harnessdetail

// Makes the tree in the harness's directory; the drive table, in the form of
// VESKAN_DRIVES, that names it.
inline std::string harnessMakeExampleTree() {
  namespace fs = std::filesystem;
  using harnessdetail::copyExample;
  const fs::path tree = fs::path(harnessDirectory()) / "tree";
  fs::create_directories(tree / "EEG");
  fs::create_directories(tree / "sub dir" / "deeper");
  copyExample("rest1.asc", tree / "EEG" / "REST1.ASC");
  copyExample("rest2.asc", tree / "EEG" / "REST2.ASC");
  copyExample("1020.loc", tree / "EEG" / "1020.LOC");
  copyExample("rest1.asc", tree / "a long name for rest1.asc");
  copyExample("1020.loc", tree / "sub dir" / "montage.loc");
  harnessWriteFile((tree / "EMPTY.ASC").string(), "");
  harnessWriteFile((tree / "BAD.LOC").string(), "//LAYOUT CHANNELS 2 FORMAT 2 x 2 ASSIGN #0\n");
  harnessWriteFile((tree / "sub dir" / "deeper" / "x.asc").string(), "1 2 3\n");
  harnessWriteFile((tree / ".hidden.asc").string(), "1\n");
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

// The program on the example files, F10 ready to run: the status it ended
// with, or -1 when it returned.  One thread computes, as the fuzzer gives each
// target one core; whatever the run saved (S writes beside file 1) is removed
// afterwards, so that every input meets the same tree.
inline int harnessRunExampleProgram() {
  static const char* const arguments[] = {"veskan", "C:\\EEG\\REST1.ASC", "C:\\EEG\\REST2.ASC", "32",
                                          "C:\\EEG\\1020.LOC"};
  RunSettings settings;
  settings.threads = 1;
  // S's and M's figures drawn at a quarter of a pixel a point: the same
  // drawing, a small part of the pixels to fill and deflate.
  settings.figurePngScale = 0.25;
  const int status = harnessRun([&] { runProgram(static_cast<int>(std::size(arguments)), arguments, settings); });
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> saved;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(fs::path(harnessDirectory()) / "tree", ec))
    if (entry.path().filename().string().find("-veskan-") != std::string::npos) saved.push_back(entry.path());
  for (const fs::path& path : saved) fs::remove(path, ec);
  // Back to the state the next input starts from, so that an input frees
  // what it took (the key script, the drive table, the directory listings):
  // the fuzzer runs every input that finds something new a second time, with
  // a leak check, when its allocations outnumber its frees.
  harnessReset(harnessExampleDrives());
  return status;
}
