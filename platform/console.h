#pragma once
// The program's standard output and its ways out.  Standard output carries only
// the bell and the fatal messages; everything else goes to standard error.
#include <string_view>

// Every status the program ends with.
enum ExitStatus : int {
  // A normal end; also the end after the few fatal messages the program writes
  // to standard output, which never signalled failure.
  exitSuccess = 0,
  // A drive that fails while the program works, or no memory for a file list.
  exitFailure = 1,
  // Trouble with the surroundings rather than with the data: a bad command
  // line, a front end that cannot start, a dump or a bell that cannot be written.
  exitTrouble = 2,
  // The headless key script ran out before the program ended.
  exitScriptEnded = 3,
};
// A signal ends the program with this plus the signal's number.
inline constexpr int exitSignalBase = 128;

// The bell: the character 7 on standard output (the front end may also flash or beep).
void consoleBell();
// Restores the real device through the front end, then ends with the status.
[[noreturn]] void consoleExit(int status);
// The end when the terminal has gone (a hangup): restores what can be restored
// and ends with 128 + SIGHUP at once, without the usual exit-time work.
[[noreturn]] void consoleHangUp();
// Restores the device, writes the text to standard output and ends with the status.
[[noreturn]] void consoleFatal(std::string_view text, int status);
// Writes to standard output at once (flushed).
void consoleWrite(std::string_view text);

// Careful start-up, first thing in main: a descriptor 0, 1 or 2 the program was
// started without gets /dev/null, so that no data file or dump is ever opened as
// standard output or standard error.  A closed standard output is still an
// error: the first bell or message for it is reported as a failed write.
// The first failed write to standard output is reported on standard error;
// an end that would have been exitSuccess is then exitTrouble.
void consoleGuardStandardStreams();
// Whether standard output was closed when the program started (and is now /dev/null).
bool consoleStandardOutputClosedAtStart();
// Why something failed, for whoever reads standard error: "veskan: CAUSE".
// Written at once, except while a front end holds the terminal, whose screen
// would hide it and be spoilt by it: then it waits until the front end lets go.
void consoleDiagnostic(std::string_view cause);
// A front end that shows its screens on the terminal standard error goes to
// holds diagnostics back from its start (true) until the terminal is the
// shell's again (false, which writes what waited).
void consoleHoldDiagnostics(bool hold);

// Restores the device, writes "veskan: TEXT" to standard error and ends with the status.
[[noreturn]] void consoleFail(std::string_view text, int status);

// A test harness that runs the program many times in one process cannot let it
// end the process: when a handler is installed, consoleExit, consoleFatal and
// consoleFail hand it the status after restoring the device instead of ending.
// The handler must not return (should it, the process ends as before).
// nullptr removes it.
using ConsoleExitHandler = void (*)(int status);
void consoleSetExitHandler(ConsoleExitHandler handler);
