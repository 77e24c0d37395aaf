#include "shell/dump_files.h"

#include <cerrno>
#include <cstring>

#include "output/atomic_file.h"
#include "output/output_checks.h"

std::string writeCheckedDumpFile(const std::string& path,
                                 const std::function<DumpWrite(const std::string&, int&)>& write) {
  const OutputCheckResult check = outputFileCheck(path);
  if (check.check != OutputCheck::writable) return outputCheckWords(check);
  const auto why = [](int error) { return std::string(std::strerror(error != 0 ? error : EIO)); };
  AtomicFile file;
  if (atomicFileOpen(file, path) != AtomicFileResult::done) return why(file.error);
  // The writer opens the temporary by a name of its own; this one's stream
  // stays empty and is closed with it.
  int systemError = 0;
  if (write(atomicFileWritingPath(file), systemError) != DumpWrite::written) return why(systemError);
  if (atomicFileCommit(file) != AtomicFileResult::done) return why(file.error);
  return "";
}
