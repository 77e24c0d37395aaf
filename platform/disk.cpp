#include "platform/disk.h"

#include <sys/stat.h>

#include <string>

#include "platform/dos_disk.h"
#include "platform/frontend.h"

std::FILE* fileOpenRead(std::string_view name) {
  // Reading may take a while: whatever the screen says now ("Reading...") must be seen.
  frontEndPresent();
  std::string hostPath;
  if (dosHostFilePath(name, hostPath) != DosError::none) return nullptr;
  // The host opens a directory for reading too; DOS would not have.
  struct stat st {};
  if (stat(hostPath.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return nullptr;
  return std::fopen(hostPath.c_str(), "r");
}
