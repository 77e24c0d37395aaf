#pragma once
// What the fuzz targets share: the program's ways out turned into an exception
// that ends one input, a clean program-wide state before every input, a
// private scratch directory, and the mapping of input bytes to keys.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "montage/montage.h"

#include "platform/chart.h"
#include "platform/console.h"
#include "platform/dos_disk.h"
#include "platform/frontends/headless/headless.h"
#include "platform/graphics.h"
#include "platform/key_script.h"
#include "platform/keyboard.h"
#include "platform/text_screen.h"

// Thrown by the exit handler: the program wanted to end with this status.
struct HarnessExit {
  int status;
};

inline void harnessThrowExit(int status) { throw HarnessExit{status}; }

// Where the directory goes: TMPDIR when it is set, else memory (/dev/shm)
// where there is such a file system.  Files written for every input on a disk
// file system cost more than most inputs: rewriting a file makes ext4 write
// it out at its closing, and a file system mounted with discard then tells
// the disk of the freed blocks.
inline std::filesystem::path harnessScratchRoot() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir && *tmpdir) return tmpdir;
  if (access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

// A fresh directory for this process, removed when the fuzzer ends normally.
// Never destroyed itself: the removal at exit still needs the name.
inline const std::string& harnessDirectory() {
  static const std::string* directory = [] {
    std::string pattern = (harnessScratchRoot() / "veskan-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return new std::string(std::filesystem::canonical(pattern).string());
  }();
  static const bool removalRegistered = std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(*directory, ec);
  }) == 0;
  (void)removalRegistered;
  return *directory;
}

inline void harnessWriteFile(const std::string& path, std::string_view data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) std::abort();
}

// A file of the scratch directory that every input rewrites in place: one
// descriptor kept open, the bytes written over the old ones and the rest cut
// off.  No name is opened or truncated for every input, and the directory
// never changes, so the listing the drive layer keeps of it stays valid.
// A mutation mostly leaves the other files of an input as they were: those
// are not written at all.
struct HarnessFile {
  std::string path;
  int fd = -1;
  std::string held;  // what the file holds
};

inline void harnessRewriteFile(HarnessFile& file, std::string_view data) {
  if (file.fd < 0) file.fd = open(file.path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file.fd < 0) std::abort();
  if (data == file.held) return;
  const bool shorter = data.size() < file.held.size();
  file.held.assign(data);
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t wrote = pwrite(file.fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
    if (wrote <= 0) std::abort();
    done += static_cast<std::size_t>(wrote);
  }
  if (shorter && ftruncate(file.fd, static_cast<off_t>(data.size())) != 0) std::abort();
}

// Once a process: the program's exits come back here, the bell (standard
// output) goes nowhere, and the headless front end writes no dumps.
inline void harnessInitialise() {
  consoleSetExitHandler(harnessThrowExit);
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  unsetenv("LOCFILE");
  headlessQuiet(true);
  (void)harnessDirectory();
}

// The state the program starts in but for the drive table, for a target
// whose runs never change the drives or their current directories: the
// table's set-up (the working directory placed, the listings read again) is
// then done once, not for every input.
inline void harnessResetKeepingDrives() {
  keyBufferClear();
  chartEnd();  // chart windows, text mode, cleared framebuffer, default palette
  textScreenReset();
  headlessRefuseGraphics(false);
  headlessStart(KeyScript{}, harnessDirectory());
}

// Every input starts from the state the program starts in.  drives: the drive
// table, in the form of VESKAN_DRIVES.
inline void harnessReset(std::string_view drives) {
  // Also for anything that goes back to the table of the environment.
  setenv("VESKAN_DRIVES", std::string(drives).c_str(), 1);
  dosConfigure(drives);
  harnessResetKeepingDrives();
}

// Printable bytes type themselves; every other byte is one of the keys that
// move, edit, choose and run.
inline KeyCode harnessKey(std::uint8_t byte) {
  static constexpr KeyCode specials[] = {
      Key::enter,     Key::esc,      Key::f2,        Key::f10,     Key::ins,       Key::del,
      Key::backspace, Key::pageUp,   Key::pageDown,  Key::up,      Key::down,      Key::left,
      Key::right,     Key::home,     Key::end,       Key::ctrlLeft, Key::ctrlRight, Key::ctrlUp,
      Key::ctrlDown,  Key::plus,     Key::minus,     Key::tab,     Key::f1,        Key::enter,
  };
  if (byte >= 0x20 && byte <= 0x7E) return byte;
  return specials[byte % std::size(specials)];
}

// One key a step, as a user types them, each read before the next comes.
inline KeyScript harnessKeys(const std::uint8_t* data, std::size_t size) {
  KeyScript script;
  script.steps.reserve(size);
  for (std::size_t i = 0; i < size; ++i) script.steps.push_back(ScriptStep{ScriptStep::keys, {harnessKey(data[i])}, {}});
  return script;
}

// A good montage of four channels on a 3 x 3 grid, the reference in the
// middle, for targets whose own input is not a montage; a node of -1 leaves
// that channel out.
inline Montage harnessSmallMontage(const std::array<std::int16_t, 4>& assignment) {
  Montage m;
  m.channelCount = m.electrodeCount = 4;
  m.referenceCell = 4;
  m.gridColumns = m.gridRows = 3;
  m.assignment.assign(assignment.begin(), assignment.end());
  montageFindUsedChannels(m);
  return m;
}

// Inputs of several files keep them apart with this line.
inline constexpr std::string_view harnessFileSeparator = "\n##\n";

// The part of rest up to the next separator, which is taken off with it; the
// whole rest when there is none.
inline std::string_view harnessNextPart(std::string_view& rest) {
  const std::size_t at = rest.find(harnessFileSeparator);
  const std::string_view part = rest.substr(0, at);
  rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + harnessFileSeparator.size());
  return part;
}

// Runs one input; the status the program ended with, or -1 when it returned.
template <typename Run>
int harnessRun(Run run) {
  try {
    run();
  } catch (const HarnessExit& exit) {
    return exit.status;
  }
  return -1;
}
