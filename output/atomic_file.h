#pragma once
// Output files that never show half their contents under their final name:
// everything is written to a temporary file in the same directory, which
// takes the final name only once it is complete.  Where the file system has
// unnamed files, the temporary has no name at all until then, so that no
// end of the process (SIGKILL, a file size limit, a power cut) leaves one
// behind; elsewhere it is a hidden name beside the final one
// (.NAME.partial-PID-XXXXXX, PID the writer's process id), removed when the
// process is interrupted (SIGINT, SIGTERM, SIGHUP, SIGXFSZ), and by the next
// run that writes to that directory once its writer no longer exists.  A
// file that is replaced keeps its permission bits.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// A file not committed is abandoned when it goes (or is assigned over), so
// that no way out of a writer leaves its temporary behind.  It moves and is
// never copied.
struct AtomicFile {
  std::string finalPath;
  std::string temporaryPath;  // empty while the temporary has no name
  int descriptor = -1;        // the temporary's, while file is open
  std::FILE* file = nullptr;
  int error = 0;  // the system's error number of the first failure, 0 while all is well
  // The first failure of a write to the temporary, as the system gave it (the
  // stream keeps only that one happened); shared with the stream.
  std::shared_ptr<int> writeError;

  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  ~AtomicFile();
};

// What an operation below did: failed with the system's error number in
// file.error.
enum class AtomicFileResult : std::int16_t { done, failed };

// Creates the temporary beside finalPath.
[[nodiscard]] AtomicFileResult atomicFileOpen(AtomicFile& file, const std::string& finalPath);
// Closes and renames the temporary to the final name, replacing what is
// there.  failed (temporary removed) when any write or the close failed.
[[nodiscard]] AtomicFileResult atomicFileCommit(AtomicFile& file);
// Like commit, but the final name must not exist yet: the first free name of
// `makeName(1)`, `makeName(2)`, ... (at most 9999 tries) is taken.  The chosen
// name is left in finalPath.
[[nodiscard]] AtomicFileResult atomicFileCommitUnique(AtomicFile& file,
                                                      std::string (*makeName)(const std::string& stem, int number),
                                                      const std::string& stem);
// A name by which others may open the temporary for writing while it is
// open here (a writer that takes names, never streams).
std::string atomicFileWritingPath(const AtomicFile& file);
// Closes and removes the temporary; safe to call on a file never opened or already finished.
void atomicFileAbandon(AtomicFile& file);

// Removes the named temporaries of open files when one of the signals comes,
// then lets the signal end the process as it would have.
void atomicFileCleanUpOnSignals();
