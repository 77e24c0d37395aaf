#include "platform/disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/dos_disk.h"
#include "platform/frontend.h"

std::FILE* fileOpenRead(std::string_view name) {
  // Reading may take a while: whatever the screen says now ("Reading...") must be seen.
  frontEndPresent();
  std::string hostPath;
  if (dosHostFilePath(name, hostPath) != DosError::none) return nullptr;
  // Only a plain file is a file to DOS.  The host would open a directory too, an
  // open of a pipe would wait for a writer that may never come, and a device can
  // read forever; so the open must not block, and what it opened is checked.
  const int fd = open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  const int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "r");
  if (!file) close(fd);
  return file;
}
