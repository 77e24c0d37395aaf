// The walk of a MATLAB file on arbitrary bytes, and the MATLAB-file library
// on every file the walk passes: reading each of its arrays in full must stay
// within memory bounded by the file's size, which the fuzzer's malloc limit
// holds it to.
#include <matio.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/harness.h"
#include "recordings/mat_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  harnessInitialise();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string what;
  if (!matBytesSound(bytes, what)) {
    if (what.empty()) std::abort();
    return 0;
  }
  const std::string path = harnessDirectory() + "/file.mat";
  harnessWriteFile(path, bytes);
  if (!matFileSound(path, size, what)) std::abort();  // the file walks as its bytes do
  mat_t* file = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
  if (!file) return 0;
  for (int k = 0; k < 64; ++k) {
    matvar_t* variable = Mat_VarReadNext(file);
    if (!variable) break;
    Mat_VarFree(variable);
  }
  Mat_Close(file);
  return 0;
}
