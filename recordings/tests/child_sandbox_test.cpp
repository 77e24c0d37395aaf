#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "recordings/library_child.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

namespace {

// Each probe runs in the library's process where the library would open the
// file, tries one thing the library never needs, and answers with the
// error it got (0: it worked) unless the sandbox ends it first.
void answer(int channel, int result) { (void)!send(channel, &result, sizeof result, MSG_NOSIGNAL); }
int outcome(int done) { return done < 0 ? errno : 0; }

void probeTruncate(const std::string& path, int channel) { answer(channel, outcome(truncate(path.c_str(), 0))); }
void probeChmod(const std::string& path, int channel) { answer(channel, outcome(chmod(path.c_str(), 0777))); }
void probeSocket(const std::string&, int channel) { answer(channel, outcome(socket(AF_INET, SOCK_DGRAM, 0))); }
void probeSignal(const std::string&, int channel) { answer(channel, outcome(kill(getppid(), 0))); }
void probeWriteOpen(const std::string& path, int channel) {
  answer(channel, outcome(open(path.c_str(), O_WRONLY | O_APPEND)));
}
void probeCreate(const std::string& path, int channel) {
  answer(channel, outcome(open((path + ".new").c_str(), O_RDONLY | O_CREAT, 0600)));
}
void probeRename(const std::string& path, int channel) {
  answer(channel, outcome(rename(path.c_str(), (path + ".moved").c_str())));
}
[[noreturn]] void probeAbort(const std::string&, int) { abort(); }
volatile std::uintptr_t nowhere = 16;
void probeFault(const std::string&, int) { *reinterpret_cast<volatile int*>(nowhere) = 1; }

// What the library does: opens the file for reading and answers.
void probeRead(const std::string& path, int channel) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  char byte = 0;
  answer(channel, fd >= 0 && read(fd, &byte, 1) == 1 && byte == 'k' ? 0 : EIO);
}

TEST(LibrarySandbox, AChildAtTheLibrarysOpenCannotTruncateChmodConnectSignalOrWrite) {
  if (RUNNING_ON_VALGRIND) GTEST_SKIP() << "under valgrind the child keeps only its capabilities dropped";
  const std::filesystem::path dir = std::filesystem::path(VESKAN_BINARY_DIR) / "sandbox-test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string victim = (dir / "kept.edf").string();
  std::ofstream(victim) << "kept";
  ASSERT_EQ(chmod(victim.c_str(), 0644), 0);

  const struct {
    const char* what;
    LibraryServe probe;
  } forbidden[] = {
      {"truncate", probeTruncate}, {"chmod", probeChmod},           {"socket", probeSocket},
      {"signal the parent", probeSignal}, {"open for writing", probeWriteOpen}, {"create", probeCreate},
      {"rename", probeRename},
  };
  for (const auto& c : forbidden) {
    SCOPED_TRACE(c.what);
    LibraryChild child;
    std::string cause;
    ASSERT_TRUE(libraryChildStart(victim, {}, child, cause, c.probe)) << cause;
    int result = 0;
    if (libraryChildReceive(child, &result, sizeof result, cause))
      EXPECT_NE(result, 0) << "it worked";
    else
      EXPECT_EQ(cause, "the signal library made a system call its sandbox forbids, and was ended");
    libraryChildStop(child);
  }
  struct stat after {};
  ASSERT_EQ(stat(victim.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, 4);
  EXPECT_EQ(after.st_mode & 07777, 0644u);
  EXPECT_FALSE(std::filesystem::exists(victim + ".new"));

  // A fault of the library's is still worded as its fault.
  const struct {
    LibraryServe probe;
    const char* cause;
  } faults[] = {{probeAbort, "the signal library failed on this file (Aborted)"},
                {probeFault, "the signal library failed on this file (Segmentation fault)"}};
  for (const auto& c : faults) {
    LibraryChild child;
    std::string cause;
    ASSERT_TRUE(libraryChildStart(victim, {}, child, cause, c.probe)) << cause;
    int result = 0;
    EXPECT_FALSE(libraryChildReceive(child, &result, sizeof result, cause));
    EXPECT_EQ(cause.substr(0, cause.find(';')), c.cause);
    libraryChildStop(child);
  }

  // Reading is what the sandbox is for.
  LibraryChild child;
  std::string cause;
  ASSERT_TRUE(libraryChildStart(victim, {}, child, cause, probeRead)) << cause;
  int result = -1;
  EXPECT_TRUE(libraryChildReceive(child, &result, sizeof result, cause)) << cause;
  EXPECT_EQ(result, 0);
  libraryChildStop(child);
  std::filesystem::remove_all(dir);
}

// A file whose header the checks refuse, as the library would meet it were
// they to let it through: library_fault.gdf makes the library read 16 MiB
// past its header.  Its fault ends the child, with the words every fault
// gets, never the program.
TEST(LibrarySandbox, TheLibrarysFaultOnACraftedGdfEndsOnlyItsChild) {
  if (RUNNING_ON_VALGRIND) GTEST_SKIP() << "valgrind reports the library's read as the program's";
  LibraryChild child;
  std::string cause;
  ASSERT_TRUE(libraryChildStart(VESKAN_SOURCE_DIR "/recordings/tests/data/library_fault.gdf", {}, child, cause))
      << cause;
  char header[64];
  EXPECT_FALSE(libraryChildReceive(child, header, sizeof header, cause));
  EXPECT_EQ(cause.substr(0, cause.find(';')), "the signal library failed on this file (Segmentation fault)");
  libraryChildStop(child);
}

}  // namespace
