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
#include <cstdio>
#include <memory>
#include <string>

struct AtomicFile {
  std::string finalPath;
  std::string temporaryPath;  // empty while the temporary has no name
  int descriptor = -1;        // the temporary's, while file is open
  std::FILE* file = nullptr;
  int error = 0;  // errno of the first failure, 0 while all is well
  // The first failure of a write to the temporary, as the system gave it (the
  // stream keeps only that one happened); shared with the stream.
  std::shared_ptr<int> writeError;
};

// Creates the temporary beside finalPath.  False with file.error set when it
// cannot be created.
bool atomicFileOpen(AtomicFile& file, const std::string& finalPath);
// Closes and renames the temporary to the final name, replacing what is
// there.  False (temporary removed, error set) when any write or the close failed.
bool atomicFileCommit(AtomicFile& file);
// Like commit, but the final name must not exist yet: the first free name of
// `makeName(1)`, `makeName(2)`, ... (at most 9999 tries) is taken.  The chosen
// name is left in finalPath.
bool atomicFileCommitUnique(AtomicFile& file, std::string (*makeName)(const std::string& stem, int number),
                            const std::string& stem);
// A name by which others may open the temporary for writing while it is
// open here (a writer that takes names, never streams).
std::string atomicFileWritingPath(const AtomicFile& file);
// Closes and removes the temporary; safe to call on a file never opened or already finished.
void atomicFileAbandon(AtomicFile& file);

// Removes the named temporaries of open files when one of the signals comes,
// then lets the signal end the process as it would have.
void atomicFileCleanUpOnSignals();
