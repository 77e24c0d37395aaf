#include "platform/disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos_disk.h"
#include "platform/frontend.h"

RegularOpen regularFileOpenRead(const std::string& hostPath, int& fd, int& error) {
  fd = open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  error = fd < 0 ? errno : 0;
  if (fd < 0) return RegularOpen::cannotOpen;
  struct stat st {};
  const int flags = fcntl(fd, F_GETFL);
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!regular || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = regular ? errno : 0;
    close(fd);
    fd = -1;
    return regular ? RegularOpen::cannotOpen : RegularOpen::notRegular;
  }
  return RegularOpen::opened;
}

std::FILE* fileOpenRead(std::string_view name) {
  // Reading may take a while: whatever the screen says now ("Reading...") must be seen.
  frontEndPresent();
  std::string hostPath;
  if (dosHostFilePath(name, hostPath) != DosError::none) return nullptr;
  // Only a plain file is a file to DOS.
  int fd = -1, error = 0;
  if (regularFileOpenRead(hostPath, fd, error) != RegularOpen::opened) {
    errno = error;
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "r");
  if (!file) close(fd);
  return file;
}
