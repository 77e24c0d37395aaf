// The whole program (runProgram) fed arbitrary key bytes through the headless
// front end, with the example files preset so that F10 reaches the matrix and
// Enter the maps, on the harness's small fixed tree of drives.
#include "fuzz/program_harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  harnessExampleStart();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  headlessStart(harnessKeys(data, size), harnessDirectory());
  const int status = harnessRunExampleProgram();
  // The program ends only through its exits: a quit (0), the end of the keys (3),
  // an aborted drive (1).
  if (status != 0 && status != 1 && status != 3) std::abort();
  return 0;
}
