#include "platform/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/frontend.h"

namespace {
ConsoleExitHandler exitHandler = nullptr;
bool stdoutClosedAtStart = false;
int outputError = 0;  // errno of the first failed write to standard output
bool diagnosticsHeld = false;
std::vector<std::string> heldDiagnostics;
// A run that fails over and over while the terminal is held keeps only the latest.
constexpr std::size_t mostHeldDiagnostics = 64;

void writeDiagnostic(std::string_view cause) {
  std::fprintf(stderr, "veskan: %.*s\n", static_cast<int>(cause.size()), cause.data());
  std::fflush(stderr);
}

// Every end of the program passes here, so this is where a lost bell or
// message keeps a run from ending as a success.
[[noreturn]] void endWith(int status) {
  if (status == exitSuccess && outputError != 0) status = exitTrouble;
  if (exitHandler) exitHandler(status);
  std::exit(status);
}

void restoreDevice() {
  const FrontEnd* fe = frontEnd();
  if (fe && fe->shutdown) fe->shutdown();
}

void noteOutputError(int error) {
  if (outputError != 0) return;
  outputError = error;
  std::fprintf(stderr, "veskan: cannot write to standard output: %s\n", std::strerror(error));
  std::fflush(stderr);
}
}  // namespace

void consoleGuardStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Known before the hole is filled: afterwards fd 1 would look like a
    // working standard output that swallows every bell.
    if (fd == STDOUT_FILENO) stdoutClosedAtStart = true;
    // The lower descriptors are open by now, so /dev/null lands on this one.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd) {
      // Without /dev/null the next file opened could become standard output.
      if (opened >= 0) close(opened);
      static const char message[] = "veskan: cannot open /dev/null for a closed standard descriptor\n";
      [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, message, sizeof message - 1);
      _exit(exitTrouble);
    }
  }
}

bool consoleStandardOutputClosedAtStart() { return stdoutClosedAtStart; }

void consoleWrite(std::string_view text) {
  if (stdoutClosedAtStart) {
    noteOutputError(EBADF);
    return;
  }
  // Straight to the descriptor: stdio would keep a failed write in its buffer
  // and retry it, or report it only at the next flush.
  std::fflush(stdout);
  const char* bytes = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = write(STDOUT_FILENO, bytes, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      noteOutputError(n < 0 ? errno : EIO);
      return;
    }
    bytes += n;
    left -= static_cast<std::size_t>(n);
  }
}

void consoleBell() {
  const FrontEnd* fe = frontEnd();
  if (fe && fe->bell)
    fe->bell();
  else
    consoleWrite("\a");
}

void consoleDiagnostic(std::string_view cause) {
  if (!diagnosticsHeld) {
    writeDiagnostic(cause);
    return;
  }
  if (heldDiagnostics.size() == mostHeldDiagnostics) heldDiagnostics.erase(heldDiagnostics.begin());
  heldDiagnostics.emplace_back(cause);
}

void consoleHoldDiagnostics(bool hold) {
  diagnosticsHeld = hold;
  if (hold) return;
  std::vector<std::string> waiting;
  waiting.swap(heldDiagnostics);
  for (const std::string& cause : waiting) writeDiagnostic(cause);
}

void consoleSetExitHandler(ConsoleExitHandler handler) { exitHandler = handler; }

void consoleExit(int status) {
  restoreDevice();
  std::fflush(stdout);
  endWith(status);
}

void consoleHangUp() {
  restoreDevice();
  std::fflush(stdout);
  const int status = 128 + SIGHUP;
  if (exitHandler) exitHandler(status);
  // Nothing is left to save once the terminal has gone, and the exit-time work
  // is not safe then: a leak checker that stops every thread at exit can wait
  // for ever on a thread the hangup keeps disturbing.
  _exit(status);
}

void consoleFatal(std::string_view text, int status) {
  // The device first, so that the message stays readable on the restored terminal.
  restoreDevice();
  consoleWrite(text);
  endWith(status);
}

void consoleFail(std::string_view text, int status) {
  // The device first: a terminal getting its own screen back would hide the message.
  restoreDevice();
  std::fprintf(stderr, "veskan: %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
  endWith(status);
}
