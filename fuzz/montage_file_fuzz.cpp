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
  int systemError = 0;
  std::string cause;
  const MontageRead result = readMontage(path, montage, systemError, cause);
  const auto resultNumber = static_cast<std::int16_t>(result);
  if (resultNumber < -3 || resultNumber > 0) std::abort();
  // A file that opened has no system error to tell, and a refusal always says why.
  if (systemError != 0 || (result == MontageRead::bad && cause.empty())) std::abort();
  if (result != MontageRead::ok) return 0;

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
  // The used channels are the ones whose assignment is not negative.
  std::size_t used = 0;
  for (const std::int16_t node : montage.assignment) used += node >= 0 ? 1 : 0;
  if (montage.usedChannels.size() != used) std::abort();
  return 0;
}
