#include "output/output_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

FileIdentity outputFileIdentity(const std::string& name) {
  FileIdentity id;
  id.exists = stat(name.c_str(), &id.status) == 0;
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(name, ec), ec);
  id.path = ec ? name : canonical.string();
  return id;
}

bool outputSameFile(const FileIdentity& a, const FileIdentity& b) {
  if (a.exists && b.exists) return a.status.st_dev == b.status.st_dev && a.status.st_ino == b.status.st_ino;
  return a.path == b.path;
}

OutputCheckResult outputFileCheck(const std::string& path, const std::vector<std::string>& inputs) {
  OutputCheckResult result;
  // Through a link to the file it names: a link to a device is refused as the device is.
  const FileIdentity id = outputFileIdentity(path);
  if (id.exists && S_ISDIR(id.status.st_mode)) {
    result.check = OutputCheck::isDirectory;
  } else if (id.exists && !S_ISREG(id.status.st_mode)) {
    result.check = OutputCheck::notRegular;
  } else if (access(directoryOf(path).c_str(), W_OK | X_OK) != 0) {
    result.check = OutputCheck::cannotWrite;
    result.error = errno;
  } else {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      if (!outputSameFile(id, outputFileIdentity(inputs[i]))) continue;
      result.check = OutputCheck::isAnInput;
      result.input = i;
      break;
    }
  }
  return result;
}

std::string outputCheckWords(const OutputCheckResult& result) {
  switch (result.check) {
    case OutputCheck::writable: return "";
    case OutputCheck::isDirectory: return std::strerror(EISDIR);
    case OutputCheck::notRegular: return "not a regular file";
    case OutputCheck::cannotWrite: return std::strerror(result.error != 0 ? result.error : EACCES);
    case OutputCheck::isAnInput: return "the same file as an input, which is never replaced";
  }
  return "";
}

