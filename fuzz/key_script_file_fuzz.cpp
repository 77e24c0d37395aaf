// A key script file as --keys=@FILE plays it: arbitrary bytes in a file, read
// back through the program's bounded reader, parsed, and the script played through the whole program on the
// example files (headless, quiet: its dumps are taken but not written).  A
// script is either refused with the token at fault, or played to one of the
// program's ends.
#include "fuzz/program_harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  harnessExampleStart();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = harnessDirectory() + "/keys.txt";
  harnessWriteFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
  std::string text, cause;
  // Beyond the bound the file is refused with its cause; within it, read whole.
  const KeyScriptFile read = keyScriptReadFile(path, text, cause);
  if (size > keyScriptMaxFileBytes) {
    if (read != KeyScriptFile::tooLarge || cause.empty()) std::abort();
    return 0;
  }
  if (read != KeyScriptFile::ok || text.size() != size) std::abort();
  KeyScript script = parseKeyScript(text);
  if (!script.error.empty()) {
    if (!script.steps.empty() || text.find(script.error) == std::string::npos) std::abort();
    return 0;
  }
  headlessStart(std::move(script), harnessDirectory());
  const int status = harnessRunExampleProgram();
  if (status != 0 && status != 1 && status != 3) std::abort();
  return 0;
}
