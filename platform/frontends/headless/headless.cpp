#include "platform/frontends/headless/headless.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/screen_captions.h"
#include "platform/screen_dump.h"

namespace {
KeyScript script;
std::size_t nextStep = 0;
std::string directory = ".";
int dumpNumber = 0;
bool refuseGraphics = false;
bool quietRuns = false;
void (*keyWaitObserver)() = nullptr;
std::string title;
TextDump textDumps = TextDump::text;
HeadlessDumpFile dumpFile;

std::string writeDumpFile(const std::string& path, const HeadlessDumpWrite& write) {
  if (dumpFile) return dumpFile(path, write);
  int systemError = 0;
  return write(path, systemError) == DumpWrite::written ? std::string() : std::strerror(systemError);
}

// The dump that fits the current mode, and the graphics screen's caption
// lines beside it where it has any; "" or why not.
std::string writeDump(const std::string& base) {
  const std::string path = screenDumpPath(base, textDumps);
  if (screenMode() != graphicsMode)
    return writeDumpFile(path, textDumps == TextDump::picture ? writeTextScreenPng : writeTextScreenDump);
  const std::string why =
      writeDumpFile(path, [](const std::string& to, int& systemError) { return writeGraphicsPng(to, systemError, title); });
  if (!why.empty() || screenCaptions().count == 0) return why;
  return writeDumpFile(base + ".captions.txt", writeCaptionsDump);
}

// A script that asked for a dump relies on it; going on without it would only
// hide the failure.
void dump(const std::string& name) {
  if (quietRuns) return;
  const std::string base = directory + "/" + name;
  const std::string why = writeDump(base);
  if (why.empty()) return;
  consoleFail("cannot write the dump " + screenDumpPath(base, textDumps) + ": " + why, exitTrouble);
}

void present() {}

// A key reaches the buffer only when the program asks for one and none waits,
// so keyWaiting never sees the script's next key unless it came in braces.
void waitForKey() {
  if (keyWaitObserver) keyWaitObserver();
  while (nextStep < script.steps.size()) {
    const ScriptStep& step = script.steps[nextStep++];
    if (step.kind == ScriptStep::dump) {
      if (step.dumpName.empty()) {
        char number[16];
        std::snprintf(number, sizeof number, "%03d", ++dumpNumber);
        dump(number);
      } else {
        dump(step.dumpName);
      }
      continue;
    }
    for (KeyCode code : step.codes) keyPushCode(code);
    if (keyBufferCount() > 0) return;
  }
  dump("end");
  if (!quietRuns) std::fputs("key script ended\n", stderr);
  consoleExit(exitScriptEnded);
}

void pollKeys() {}

void bell() { consoleWrite("\a"); }

bool modeSupported(int mode) { return !(refuseGraphics && mode == graphicsMode); }

void shutdown() {}

void setTitle(const char* text) { title = text; }

const FrontEnd headless{"headless", present, waitForKey, pollKeys, bell, modeSupported, shutdown, setTitle};
}  // namespace

void headlessStart(KeyScript keyScript, std::string dumpDirectory, TextDump textAs) {
  script = std::move(keyScript);
  textDumps = textAs;
  nextStep = 0;
  dumpNumber = 0;
  directory = std::move(dumpDirectory);
  title.clear();
  frontEndInstall(&headless);
}

const FrontEnd* headlessFrontEnd() { return &headless; }

void headlessSetDumpFile(HeadlessDumpFile file) { dumpFile = std::move(file); }

void headlessRefuseGraphics(bool refuse) { refuseGraphics = refuse; }

void headlessQuiet(bool quiet) { quietRuns = quiet; }

void headlessOnKeyWait(void (*observer)()) { keyWaitObserver = observer; }

const std::string& headlessTitle() { return title; }
