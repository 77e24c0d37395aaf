// veskan: picks the front end, then hands over to the program.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>
#include <vector>

#include "build_date.h"
#include "platform/console.h"
#include "platform/frontends/headless/headless.h"
#include "platform/frontends/terminal/terminal.h"
#include "platform/key_script.h"
#ifdef VESKAN_HAVE_WINDOW
#include "platform/frontends/window/window.h"
#endif
#include "shell/batch_command.h"
#include "shell/dump_files.h"
#include "shell/events_command.h"
#include "layouts/make_montage.h"
#include "recordings/recording.h"
#include "shell/options.h"
#include "shell/program.h"

namespace {
int complain(const std::string& text) {
  std::fprintf(stderr, "veskan: %s\n", text.c_str());
  return exitTrouble;
}

// Makes the folder (with its parents); "" when it is there, else why not.
std::string directoryMade(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  std::error_code kind;
  if (std::filesystem::is_directory(path, kind)) return "";
  if (std::filesystem::exists(std::filesystem::symlink_status(path, kind))) return "it is a file, not a directory";
  return ec ? ec.message() : "it is not there after it was made";
}

// --channels=REC: the recording's data channels; those left out for a unit
// that is no voltage are each said, as channels without a position are.
bool recordingLabelsSaid(const std::string& path, std::vector<std::string>& labels, std::string& problem) {
  std::vector<std::string> leftOut;
  if (!recordingDataLabelsAndLeftOut(path, labels, problem, &leftOut)) return false;
  for (const std::string& note : leftOut) std::fprintf(stderr, "veskan: %s\n", note.c_str());
  return true;
}

// Unless started, problem says why not.
FrontEndStart startWindow(std::string& problem) {
#ifdef VESKAN_HAVE_WINDOW
  windowSetSnapshotFile(writeCheckedDumpFile);
  return windowStart(problem);
#else
  problem = "the window front end was not built (SDL2 was missing at build time)";
  return FrontEndStart::noDisplay;
#endif
}
}  // namespace

namespace {
int veskanMain(int argc, char** argv) {
  // Before anything is opened: a file must never become standard output.
  consoleGuardStandardStreams();
  CommandLine line = parseCommandLine(argc, argv);
  if (!line.error.empty()) return complain(line.error);
  // What was asked for goes to standard output, so that it can be piped.
  if (line.help) {
    std::fputs(usageText().c_str(), stdout);
    return std::fflush(stdout) == 0 ? exitSuccess : exitTrouble;
  }
  if (line.version) {
    std::printf("veskan %s (built %s)\n", VESKAN_VERSION, VESKAN_BUILD_DATE);
    return std::fflush(stdout) == 0 ? exitSuccess : exitTrouble;
  }
  if (line.batch) return runBatchCommand(line);
  if (line.eventsGiven) return runEventsCommand(line);
  if (!line.legend.empty()) return runLegendCommand(line);

  // --channels=REC names the channels after a recording's data channels.
  if (line.makeMontageGiven)
    return runMakeMontage({line.makeMontage, line.channels, line.grid, line.reference, line.output, line.exclude},
                          recordingLabelsSaid);

  // The classes' files are checked before any screen opens, as batch mode
  // checks them before it reads a recording.
  if (std::string cause; !classesFilesReadable(commandLineSettings(line), cause)) {
    std::fprintf(stderr, "veskan: %s\n", cause.c_str());
    return exitFailure;
  }

  // S and M write into it: made now, as the dump directory is, so that no
  // export finds it missing.
  if (!line.exportDirectory.empty()) {
    if (const std::string why = directoryMade(line.exportDirectory); !why.empty())
      return complain("cannot create the export directory '" + line.exportDirectory + "': " + why);
  }

  bool windowOpen = false;
  if (line.ui == CommandLine::uiAuto) {
    std::string problem;
    // A key script means headless; a window would only flash up before the complaint.
    if (!line.keysGiven && startWindow(problem) == FrontEndStart::started) {
      line.ui = CommandLine::uiWindow;
      windowOpen = true;
    } else if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))
      line.ui = CommandLine::uiTerminal;
    else
      return complain("standard input and output are not a terminal; use --ui=headless with --keys=SCRIPT");
  }
  if (line.keysGiven && line.ui != CommandLine::uiHeadless) return complain("--keys needs --ui=headless");

  if (line.ui == CommandLine::uiHeadless) {
    std::string text = line.keys;
    std::string why;
    if (text.starts_with("@") && keyScriptReadFile(line.keys.substr(1), text, why) != KeyScriptFile::ok)
      return complain("cannot read the key script file '" + line.keys.substr(1) + "': " + why);
    KeyScript script = parseKeyScript(text);
    if (!script.error.empty()) return complain("unknown key script token '" + script.error + "'");
    if (const std::string why = directoryMade(line.dumpDirectory); !why.empty())
      return complain("cannot create the dump directory '" + line.dumpDirectory + "': " + why);
    headlessStart(std::move(script), line.dumpDirectory,
                  line.dumpTextAsPicture ? TextDump::picture : TextDump::text);
    headlessSetDumpFile(writeCheckedDumpFile);
  } else if (line.ui == CommandLine::uiTerminal) {
    if (terminalStart() != FrontEndStart::started) return exitTrouble;
  } else if (!windowOpen) {
    std::string problem;
    if (startWindow(problem) != FrontEndStart::started) return complain(problem);
  }

  std::vector<const char*> arguments;
  for (const std::string& s : line.presets) arguments.push_back(s.c_str());
  return runProgram(static_cast<int>(arguments.size()), arguments.data(), commandLineSettings(line));
}
}  // namespace

int main(int argc, char** argv) {
  // Every failure is reported where it happens; whatever escapes that (the
  // library's own exceptions) still ends the program with a message and a
  // status, never an abort.
  try {
    return veskanMain(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("veskan: no memory\n", stderr);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "veskan: %s\n", error.what());
  } catch (...) {
    std::fputs("veskan: an unexpected failure\n", stderr);
  }
  return exitTrouble;
}
