// readMontage on arbitrary bytes.  Beyond not crashing, a montage the reader
// accepts must be one the rest of the program can use as it stands.
#include "fuzz/harness.h"
#include "montage/montage_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  harnessInitialise();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = harnessDirectory() + "/montage.loc";
  harnessWriteFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
  Montage montage;
  const std::int16_t result = readMontage(path, montage);
  if (result < -3 || result > 0) std::abort();
  if (result != 0) return 0;

  const int nodes = montage.gridColumns * montage.gridRows;
  bool anyUsed = false;
  for (const std::int16_t node : montage.assignment) {
    if (node >= nodes) std::abort();
    anyUsed = anyUsed || node >= 0;
  }
  if (montage.channelCount < 1 || montage.assignment.size() != std::size_t(montage.channelCount) || !anyUsed ||
      montage.gridColumns < 2 || montage.gridRows < 2 || nodes > maxGridNodes || montage.referenceCell < -1 ||
      montage.referenceCell >= nodes)
    std::abort();
  return 0;
}
