#include "platform/console.h"

#include <cstdio>
#include <cstdlib>

#include "platform/frontend.h"

namespace {
ConsoleExitHandler exitHandler = nullptr;

[[noreturn]] void endWith(int status) {
  if (exitHandler) exitHandler(status);
  std::exit(status);
}

void restoreDevice() {
  const FrontEnd* fe = frontEnd();
  if (fe && fe->shutdown) fe->shutdown();
}
}  // namespace

void consoleWrite(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void consoleBell() {
  const FrontEnd* fe = frontEnd();
  if (fe && fe->bell)
    fe->bell();
  else
    consoleWrite("\a");
}

void consoleSetExitHandler(ConsoleExitHandler handler) { exitHandler = handler; }

void consoleExit(int status) {
  restoreDevice();
  std::fflush(stdout);
  endWith(status);
}

void consoleFatal(std::string_view text, int status) {
  // The device first, so that the message stays readable on the restored terminal.
  restoreDevice();
  consoleWrite(text);
  endWith(status);
}
