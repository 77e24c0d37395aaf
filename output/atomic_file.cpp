#include "output/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <set>
#include <utility>

namespace {
// The temporaries a signal handler must remove, in storage it may read
// without allocating.  A slot is in use while its first byte is not 0.
constexpr int slotCount = 8;
char pendingPaths[slotCount][PATH_MAX];
volatile std::sig_atomic_t pendingUsed[slotCount];

int claimSlot(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < slotCount; ++i) {
    if (pendingUsed[i]) continue;
    std::memcpy(pendingPaths[i], path.c_str(), path.size() + 1);
    pendingUsed[i] = 1;
    return i;
  }
  return -1;
}

void releaseSlot(const std::string& path) {
  for (int i = 0; i < slotCount; ++i)
    if (pendingUsed[i] && path == pendingPaths[i]) pendingUsed[i] = 0;
}

extern "C" void removeTemporariesAndDie(int signal) {
  for (int i = 0; i < slotCount; ++i)
    if (pendingUsed[i]) unlink(pendingPaths[i]);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary's stream writes through these, which keep the cause of the
// first failed write: a full disk is then said as one, not as a stream error.
struct WriteSink {
  int fd;
  std::shared_ptr<int> error;
};

ssize_t sinkWrite(void* cookie, const char* data, std::size_t size) {
  WriteSink& sink = *static_cast<WriteSink*>(cookie);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t wrote = write(sink.fd, data + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (*sink.error == 0) *sink.error = wrote < 0 && errno != 0 ? errno : EIO;
      return done > 0 ? static_cast<ssize_t>(done) : -1;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return static_cast<ssize_t>(done);
}

int sinkClose(void* cookie) {
  WriteSink* sink = static_cast<WriteSink*>(cookie);
  const int closed = close(sink->fd);
  if (closed != 0 && *sink->error == 0) *sink->error = errno != 0 ? errno : EIO;
  delete sink;
  return closed;
}

// Flushes and closes; the first error is kept.
bool closeWritten(AtomicFile& f) {
  if (!f.file) return f.error == 0;
  const auto written = [&f] { return f.writeError && *f.writeError != 0 ? *f.writeError : EIO; };
  if (std::fflush(f.file) != 0 && f.error == 0) f.error = written();
  if (std::ferror(f.file) && f.error == 0) f.error = written();
  const int closeError = std::fclose(f.file) != 0 ? (errno != 0 ? errno : EIO) : 0;
  if (closeError != 0 && f.error == 0) f.error = f.writeError && *f.writeError != 0 ? *f.writeError : closeError;
  f.file = nullptr;
  f.descriptor = -1;
  return f.error == 0;
}

std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The temporary, open for reading too (a mapping needs it): unnamed where
// the file system and /proc allow it (linking it later goes through /proc),
// otherwise hidden and recognisable, so that a temporary a power cut left
// behind is not taken for a result.
// -1 with the system's error number in systemError when none can be made.
int createTemporary(AtomicFile& f, int& systemError) {
#ifdef O_TMPFILE
  const int unnamed = open(directoryOf(f.finalPath).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (unnamed >= 0) {
    if (access(descriptorPath(unnamed).c_str(), F_OK) == 0) return unnamed;
    close(unnamed);
  }
#endif
  // The writer's process id in the name tells a later run whether the
  // writer is gone (removePartialsOfEndedWriters).
  std::string pattern =
      directoryOf(f.finalPath) + "/." + baseOf(f.finalPath) + ".partial-" + std::to_string(getpid()) + "-XXXXXX";
  // A signal between the file's making and its claim would leave it behind:
  // the two happen with the cleaning signals held back.
  sigset_t cleaning, before;
  sigemptyset(&cleaning);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&cleaning, signal);
  pthread_sigmask(SIG_BLOCK, &cleaning, &before);
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  const int made = errno;
  if (fd >= 0) claimSlot(pattern);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (fd < 0) {
    systemError = made;
    return -1;
  }
  f.temporaryPath = pattern;
  // mkstemp makes the file private; the result gets the permissions any new
  // file of the user gets.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  return fd;
}

int linkUnnamed(int fd, const std::string& name) {
  return linkat(AT_FDCWD, descriptorPath(fd).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
}

// A hidden name for an unnamed temporary whose final name is taken, so that
// a rename can replace the old file in one step.  False with the system's
// error number in systemError.
bool nameUnnamed(AtomicFile& f, int fd, int& systemError) {
  systemError = EEXIST;
  for (int attempt = 0; attempt < 100; ++attempt) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::string name = directoryOf(f.finalPath) + "/." + baseOf(f.finalPath) + ".partial-" +
                             std::to_string(getpid()) + "-" + std::to_string(now.tv_nsec + attempt);
    claimSlot(name);
    if (linkUnnamed(fd, name) == 0) {
      f.temporaryPath = name;
      return true;
    }
    systemError = errno;
    releaseSlot(name);
    if (systemError != EEXIST) return false;
  }
  return false;
}

// The process that wrote a hidden temporary ".NAME.partial-PID-...", or 0
// when the name is none of this program's.
pid_t partialWriter(const char* name) {
  if (name[0] != '.') return 0;
  const char* marker = std::strstr(name, ".partial-");
  if (!marker || marker == name) return 0;
  for (const char* next; (next = std::strstr(marker + 1, ".partial-"));) marker = next;
  const char* digits = marker + std::strlen(".partial-");
  long long pid = 0;
  const char* at = digits;
  for (; *at >= '0' && *at <= '9' && at - digits < 10; ++at) pid = pid * 10 + (*at - '0');
  if (at == digits || *at != '-' || pid <= 0 || pid > INT_MAX) return 0;
  return static_cast<pid_t>(pid);
}

// Where the file system has no unnamed files, a writer ended by SIGKILL (or
// a power cut) leaves its temporary behind.  A run removes, once in each
// directory it writes to, the temporaries of the user's writers that no
// longer exist; a writer that still runs, or whose process cannot be asked,
// keeps its own.
void removePartialsOfEndedWriters(const std::string& directory) {
  static std::mutex mutex;
  static std::set<std::string> swept;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    // Once a directory; a process that writes to a great many stops looking after 64.
    if (swept.size() > 64 || !swept.insert(directory).second) return;
  }
  DIR* entries = opendir(directory.c_str());
  if (!entries) return;
  const pid_t self = getpid();
  while (const dirent* entry = readdir(entries)) {
    const pid_t writer = partialWriter(entry->d_name);
    if (writer == 0 || writer == self || kill(writer, 0) == 0 || errno != ESRCH) continue;
    struct stat status {};
    if (fstatat(dirfd(entries), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != geteuid())
      continue;
    (void)unlinkat(dirfd(entries), entry->d_name, 0);
  }
  closedir(entries);
}

// A replaced file keeps who may read and write it.
void keepPermissions(const AtomicFile& f) {
  struct stat old {};
  if (f.descriptor < 0 || stat(f.finalPath.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
  fchmod(f.descriptor, old.st_mode & 07777);
}
}  // namespace

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : finalPath(std::move(other.finalPath)),
      temporaryPath(std::exchange(other.temporaryPath, std::string())),
      descriptor(std::exchange(other.descriptor, -1)),
      file(std::exchange(other.file, nullptr)),
      error(other.error),
      writeError(std::move(other.writeError)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    atomicFileAbandon(*this);
    finalPath = std::move(other.finalPath);
    temporaryPath = std::exchange(other.temporaryPath, std::string());
    descriptor = std::exchange(other.descriptor, -1);
    file = std::exchange(other.file, nullptr);
    error = other.error;
    writeError = std::move(other.writeError);
  }
  return *this;
}

AtomicFile::~AtomicFile() { atomicFileAbandon(*this); }

AtomicFileResult atomicFileOpen(AtomicFile& f, const std::string& finalPath) {
  f = AtomicFile{};
  f.finalPath = finalPath;
  removePartialsOfEndedWriters(directoryOf(finalPath));
  int systemError = 0;
  const int fd = createTemporary(f, systemError);
  if (fd < 0) {
    f.error = systemError != 0 ? systemError : EIO;
    return AtomicFileResult::failed;
  }
  f.descriptor = fd;
  f.writeError = std::make_shared<int>(0);
  WriteSink* sink = new (std::nothrow) WriteSink{fd, f.writeError};
  f.file = sink ? fopencookie(sink, "wb", cookie_io_functions_t{nullptr, sinkWrite, nullptr, sinkClose}) : nullptr;
  if (!f.file) {
    delete sink;
    f.error = errno != 0 ? errno : ENOMEM;
    close(fd);
    atomicFileAbandon(f);
    return AtomicFileResult::failed;
  }
  return AtomicFileResult::done;
}

AtomicFileResult atomicFileCommit(AtomicFile& f) {
  keepPermissions(f);
  const int unnamed = f.file && f.temporaryPath.empty() ? dup(f.descriptor) : -1;
  const bool closed = closeWritten(f) && (!f.temporaryPath.empty() || unnamed >= 0);
  if (closed && unnamed >= 0) {
    // Straight under the final name where none is there yet; otherwise under a
    // hidden one first, which then replaces the old file in one step.
    if (linkUnnamed(unnamed, f.finalPath) == 0) {
      close(unnamed);
      return AtomicFileResult::done;
    }
    int systemError = errno;
    const bool named = systemError == EEXIST && nameUnnamed(f, unnamed, systemError);
    if (!named && f.error == 0) f.error = systemError != 0 ? systemError : EIO;
  }
  if (unnamed >= 0) close(unnamed);
  if (!closed || f.temporaryPath.empty()) {
    atomicFileAbandon(f);
    return AtomicFileResult::failed;
  }
  if (std::rename(f.temporaryPath.c_str(), f.finalPath.c_str()) != 0) {
    f.error = errno != 0 ? errno : EIO;
    atomicFileAbandon(f);
    return AtomicFileResult::failed;
  }
  releaseSlot(f.temporaryPath);
  f.temporaryPath.clear();
  return AtomicFileResult::done;
}

AtomicFileResult atomicFileCommitUnique(AtomicFile& f, std::string (*makeName)(const std::string& stem, int number),
                                        const std::string& stem) {
  const int unnamed = f.file && f.temporaryPath.empty() ? dup(f.descriptor) : -1;
  if (!closeWritten(f) || (f.temporaryPath.empty() && unnamed < 0)) {
    if (unnamed >= 0) close(unnamed);
    atomicFileAbandon(f);
    return AtomicFileResult::failed;
  }
  for (int number = 1; number <= 9999; ++number) {
    const std::string name = makeName(stem, number);
    // A link is made only where no file of that name exists, in one step: no
    // other program's file is ever replaced.
    if (unnamed >= 0) {
      if (linkUnnamed(unnamed, name) == 0) {
        close(unnamed);
        f.finalPath = name;
        f.error = 0;
        return AtomicFileResult::done;
      }
      if (errno == EEXIST) continue;
      break;
    }
    if (link(f.temporaryPath.c_str(), name.c_str()) == 0) {
      f.finalPath = name;
      atomicFileAbandon(f);  // the temporary name goes; the file stays under its new one
      f.error = 0;
      return AtomicFileResult::done;
    }
    if (errno == EEXIST) continue;
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) break;
    // A file system without hard links: the name is reserved by creating it
    // exclusively, then the complete file takes its place.
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    close(fd);
    if (std::rename(f.temporaryPath.c_str(), name.c_str()) != 0) {
      f.error = errno != 0 ? errno : EIO;
      unlink(name.c_str());
      atomicFileAbandon(f);
      return AtomicFileResult::failed;
    }
    releaseSlot(f.temporaryPath);
    f.temporaryPath.clear();
    f.finalPath = name;
    return AtomicFileResult::done;
  }
  f.error = errno != 0 ? errno : EEXIST;
  const int error = f.error;
  if (unnamed >= 0) close(unnamed);
  atomicFileAbandon(f);
  f.error = error;
  return AtomicFileResult::failed;
}

std::string atomicFileWritingPath(const AtomicFile& f) {
  return f.temporaryPath.empty() ? descriptorPath(f.descriptor) : f.temporaryPath;
}

void atomicFileAbandon(AtomicFile& f) {
  if (f.file) {
    std::fclose(f.file);
    f.file = nullptr;
  }
  f.descriptor = -1;
  if (!f.temporaryPath.empty()) {
    unlink(f.temporaryPath.c_str());
    releaseSlot(f.temporaryPath);
    f.temporaryPath.clear();
  }
}

void atomicFileCleanUpOnSignals() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
    // A file size limit the caller chose to meet as write errors stays one.
    struct sigaction before {};
    if (signal == SIGXFSZ && sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndDie;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}
