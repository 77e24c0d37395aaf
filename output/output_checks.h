#pragma once
// The checks every output of the program passes before it is written, the
// same for each writer: a regular file or a name no file has yet, in a
// directory this process may write, and no file the run reads.  A device, a
// FIFO or a socket is never replaced by a regular file (as root, an output
// of /dev/full would otherwise turn the device into a file); a symbolic link
// is itself replaced, its target never.
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

enum class OutputCheck : std::int8_t { writable, isDirectory, notRegular, cannotWrite, isAnInput };

struct OutputCheckResult {
  OutputCheck check = OutputCheck::writable;
  int error = 0;       // the system's error number for cannotWrite
  std::size_t input = 0;  // for isAnInput: which of the inputs
};

// inputs: the names of every file the run reads (those a header names too).
[[nodiscard]] OutputCheckResult outputFileCheck(const std::string& path, const std::vector<std::string>& inputs = {});

// The words after "cannot write: " for the kinds of file that are refused:
// "Is a directory", "not a regular file", the system's words.
std::string outputCheckWords(const OutputCheckResult& result);

// A file as the checks see it: by its place on a device, and by its path
// with every link followed, for the names no file has yet.  A caller that
// compares many names with each other identifies each once.
struct FileIdentity {
  bool exists = false;
  struct stat status {};
  std::string path;
};
[[nodiscard]] FileIdentity outputFileIdentity(const std::string& name);

// Whether two names are one file: by device and inode where both exist,
// else by their paths with every link followed.
[[nodiscard]] bool outputSameFile(const FileIdentity& a, const FileIdentity& b);
