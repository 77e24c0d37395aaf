// The frame loading of showCorrelationMatrix: two arbitrary frame files and an
// arbitrary montage, headless, through the matrix screen and one map pair.
//
// Either file may be a recording (its first bytes say so), which then goes
// through the recording reader and the channel match with the montage.
//
// Input: three header bytes (frames and how far the keys go on the screen,
// palette and polarity, enhancement and the frame file 1 starts from), then
// file 1, file 2 and the montage file separated by the line "##".  A montage
// the reader rejects is replaced by a small good one, so that arbitrary frame
// files are loaded either way.
#include "fuzz/harness.h"
#include "montage/montage_file.h"
#include "viewer/viewer.h"

namespace {
HarnessFile files[3];
}  // namespace

// The three files exist before the drive table is set up, and are rewritten in
// place: the viewer never changes a drive, so the table is set up only here.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  harnessInitialise();
  const std::string& dir = harnessDirectory();
  const char* const names[] = {"/file1.asc", "/file2.asc", "/montage.loc"};
  for (int i = 0; i < 3; ++i) {
    files[i].path = dir + names[i];
    harnessRewriteFile(files[i], "");
  }
  harnessReset("C=" + dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::string& dir = harnessDirectory();
  harnessResetKeepingDrives();
  std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  harnessRewriteFile(files[0], harnessNextPart(rest));
  harnessRewriteFile(files[1], harnessNextPart(rest));
  harnessRewriteFile(files[2], rest);

  // The matrix is F x F x channels: a few dozen frames keep one input fast.
  const std::int16_t requested = static_cast<std::int16_t>(1 + data[0] % 32);
  RunSettings settings;
  settings.paletteIndex = static_cast<std::int16_t>(data[1] % 6);
  settings.polarityOn = ((data[1] >> 4) & 1) != 0;
  settings.enhancement = 0.25f * static_cast<float>(1 + data[2] % 16);
  settings.start1.value = data[2] >> 4;
  Montage montage;
  int montageError = 0;
  std::string montageCause;
  if (readMontage("C:\\MONTAGE.LOC", montage, montageError, montageCause) != MontageRead::ok)
    montage = harnessSmallMontage({0, 2, 6, 8});

  // Each map pair drawn costs more than the loading it follows, so half the
  // inputs stay on the matrix and only one in eight goes through every key.
  static const KeyScript keys[] = {
      parseKeyScript("Esc"),
      parseKeyScript("Down Right Enter Esc"),
      parseKeyScript("Enter Plus Minus Esc"),
      parseKeyScript("Enter Down Right Enter Plus Minus Ctrl+Up Ctrl+Right Enter Esc"),
  };
  static constexpr int keysFor[8] = {0, 0, 0, 0, 1, 1, 2, 3};
  headlessStart(keys[keysFor[data[0] >> 5]], dir);
  std::int16_t frames = requested;
  // Filled with a value no run returns, so that a run that never returned is caught.
  auto result = static_cast<ViewerResult>(-1);
  std::string cause;
  const RunRequest request = lockstepRequest("C:\\FILE1.ASC", "C:\\FILE2.ASC", requested, montage, settings);
  const int status = harnessRun([&] { result = showCorrelationMatrix(request, frames, cause); });
  const auto resultNumber = static_cast<std::int16_t>(result);
  if (status != -1 || resultNumber < 0 || resultNumber > 4) std::abort();
  if (result == ViewerResult::normalEnd && (frames < 1 || frames > requested)) std::abort();
  if (screenMode() != startupMode) std::abort();
  return 0;
}
