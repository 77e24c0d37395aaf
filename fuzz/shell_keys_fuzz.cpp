// The whole program (runProgram) fed arbitrary key bytes through the headless
// front end, with the example files preset so that F10 reaches the matrix and
// Enter the maps.  The drives are a small fixed tree, so that the file
// chooser's listings are the same on every run and on every machine.
#include "fuzz/harness.h"
#include "shell/program.h"

namespace {
std::string drives;

void copyExample(const char* name, const std::filesystem::path& to) {
  std::filesystem::copy_file(std::filesystem::path(VESKAN_SOURCE_DIR) / "examples" / name, to,
                             std::filesystem::copy_options::overwrite_existing);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  harnessInitialise();
  namespace fs = std::filesystem;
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
  drives = "C=" + tree.string() + ";D=" + (tree / "EEG").string() + ";E=" + (tree / "missing").string();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  harnessReset(drives);
  headlessStart(harnessKeys(data, size), harnessDirectory());
  static const char* const arguments[] = {"veskan", "C:\\EEG\\REST1.ASC", "C:\\EEG\\REST2.ASC", "32",
                                          "C:\\EEG\\1020.LOC"};
  const int status = harnessRun([] { runProgram(static_cast<int>(std::size(arguments)), arguments); });
  // The program ends only through its exits: a quit (0), the end of the keys (3),
  // an aborted drive (1).
  if (status != 0 && status != 1 && status != 3) std::abort();
  return 0;
}
