// parseKeyScript on arbitrary text: a script is either rejected with the token
// that failed, or every step is one the headless front end can play.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const KeyScript script = parseKeyScript(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!script.error.empty()) {
    if (!script.steps.empty()) std::abort();
    return 0;
  }
  for (const ScriptStep& step : script.steps) {
    if (step.kind == ScriptStep::dump) {
      if (!step.codes.empty() || step.dumpName.find('/') != std::string::npos || step.dumpName == "." ||
          step.dumpName == "..")
        std::abort();
    } else if (!step.dumpName.empty()) {
      std::abort();
    }
  }
  return 0;
}
