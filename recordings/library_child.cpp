#include "recordings/library_child.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "recordings/child_sandbox.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

// Present only in sanitizer builds: a child must not run the fuzzing
// harness's report of a crash, which belongs to the parent.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

constexpr std::size_t saidBytes = 4096;

// The child process; not built where the library runs in a thread of the
// program instead (the fuzz build).
#ifndef VESKAN_LIBRARY_IN_PROCESS
// The program's address space now, from /proc; 0 when it cannot be read.
std::uint64_t addressSpaceBytes() {
  const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[8192];
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return 0;
  text[got] = '\0';
  const char* line = std::strstr(text, "VmSize:");
  unsigned long long kilobytes = 0;
  if (!line || std::sscanf(line + 7, "%llu", &kilobytes) != 1) return 0;
  return std::uint64_t{kilobytes} * 1024;
}

[[noreturn]] void runChild(const std::string& path, const RecordingLimits& limits, pid_t parent, int channel,
                           int messages, std::uint64_t addressSpace, LibraryServe serve) {
  // Ends with the program, however the program ends.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);
  for (const int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE, SIGXCPU, SIGXFSZ, SIGPIPE, SIGINT, SIGTERM,
                        SIGHUP, SIGQUIT, SIGTSTP, SIGWINCH})
    std::signal(sig, SIG_DFL);
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(nullptr);
  // Standard input from nowhere, both outputs into the parent's pipe, the
  // exchange on descriptor 3 and nothing else open.
  const int nothing = open("/dev/null", O_RDONLY);
  const int moved = fcntl(channel, F_DUPFD, 3);
  if (nothing < 0 || moved < 0 || dup2(nothing, 0) < 0 || dup2(messages, 1) < 0 || dup2(messages, 2) < 0 ||
      dup2(moved, 3) < 0)
    _exit(1);
  close_range(4, ~0U, 0);

  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  // Under valgrind, which follows the child, its reports go to its log file
  // and its own memory counts as the child's.
  const bool checked = RUNNING_ON_VALGRIND;
  if (!checked) setrlimit(RLIMIT_FSIZE, &none);
  const rlim_t cpu = static_cast<rlim_t>(limits.cpuSeconds);
  const rlimit processor{cpu, cpu + 1};
  setrlimit(RLIMIT_CPU, &processor);
  if (addressSpace > 0 && !checked) {
    const rlimit memory{addressSpace + limits.memoryBytes, addressSpace + limits.memoryBytes};
    setrlimit(RLIMIT_AS, &memory);
  }
  childSandboxEnter(getpid(), 3, checked ? SandboxChecker::valgrind : SandboxChecker::none);
  serve(path, 3);
  // Straight out: no exit-time work, no stdio buffers of the parent's written twice.
  _exit(0);
}
#endif

std::string signalName(int sig) {
  const char* name = strsignal(sig);
  return name ? name : "signal " + std::to_string(sig);
}

// What the library said, as one line: its lines joined, blanks at the ends dropped.
std::string oneLine(const std::string& text) {
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(at, end - at);
    for (char& c : part)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    const std::size_t first = part.find_first_not_of(' ');
    if (first != std::string::npos) {
      part = part.substr(first, part.find_last_not_of(' ') - first + 1);
      line += (line.empty() ? "" : "; ") + part;
    }
    at = end + 1;
  }
  if (line.size() > 300) line = line.substr(0, 297) + "...";
  return line;
}

void collectMessages(LibraryChild& child) {
  if (child.messages < 0) return;
  char buffer[1024];
  for (;;) {
    const ssize_t got = read(child.messages, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) {
        close(child.messages);
        child.messages = -1;
      }
      return;
    }
    const std::size_t room = saidBytes - std::min(saidBytes, child.said.size());
    child.said.append(buffer, std::min(room, static_cast<std::size_t>(got)));
  }
}

// The child's end, in words, once it has been reaped.
std::string endCause(LibraryChild& child, bool timedOut) {
  std::string cause;
  int status = 0;
  if (child.pid > 0) {
    if (timedOut) kill(child.pid, SIGKILL);
    else {
      // It closed its side: give it a moment to end by itself before it is ended.
      for (int i = 0; i < 50 && waitpid(child.pid, &status, WNOHANG) == 0; ++i) usleep(2000);
      kill(child.pid, SIGKILL);
    }
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    child.pid = -1;
    collectMessages(child);
  }
  if (timedOut) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", child.limits.answerMilliseconds / 1000.0);
    cause = std::string("the signal library gave no answer within ") + seconds + " s";
  } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) {
    cause = "the signal library used up its " + std::to_string(child.limits.cpuSeconds) + " s of processor time";
  } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS) {
    cause = "the signal library made a system call its sandbox forbids, and was ended";
  } else if (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL) {
    cause = "the signal library failed on this file (" + signalName(WTERMSIG(status)) + ")";
  } else {
    cause = "the signal library stopped reading this file";
  }
  const std::string said = oneLine(child.said);
  if (!said.empty()) cause += "; it said: " + said;
  libraryChildStop(child);
  return cause;
}

// How often a stop request is asked while the child is waited for: often
// enough that a stop is felt at once, seldom enough to cost nothing.
constexpr int stopAskedMilliseconds = 40;

enum class Wait : std::int16_t { ready, timedOut, stopped };

// Waits until the exchange is ready for the direction asked, reading the
// library's messages meanwhile, until the deadline or a stop request.
Wait waitFor(LibraryChild& child, short events, std::chrono::steady_clock::time_point deadline,
             const RecordingStopAsked& stopAsked) {
  for (;;) {
    pollfd fds[2] = {{child.channel, events, 0}, {child.messages, POLLIN, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Wait::timedOut;
    const int slice = stopAsked ? std::min<int>(stopAskedMilliseconds, static_cast<int>(left.count()))
                                : static_cast<int>(left.count());
    const int ready = poll(fds, child.messages >= 0 ? 2 : 1, slice);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Wait::ready;  // the read or write that follows says what is wrong
    if (child.messages >= 0 && fds[1].revents) collectMessages(child);
    if (fds[0].revents) return Wait::ready;
    if (ready == 0 && stopAsked && stopAsked()) return Wait::stopped;
  }
}

}  // namespace

bool libraryChildStart(const std::string& path, const RecordingLimits& limits, LibraryChild& child,
                       std::string& cause, LibraryServe serve) {
  libraryChildStop(child);
  child.limits = limits;
  // Under valgrind everything runs some twenty to fifty times slower.
  if (RUNNING_ON_VALGRIND && limits.answerMilliseconds > 0) child.limits.answerMilliseconds = limits.answerMilliseconds * 20;
  child.said.clear();
  int sockets[2], pipeEnds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    cause = std::string("cannot start the signal library's process: ") + std::strerror(errno);
    return false;
  }
#ifdef VESKAN_LIBRARY_IN_PROCESS
  child.channel = sockets[0];
  const int served = sockets[1];
  child.server = std::thread([path, served, serve] {
    serve(path, served);
    close(served);
  });
  (void)pipeEnds;
  return true;
#else
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
    cause = std::string("cannot start the signal library's process: ") + std::strerror(errno);
    close(sockets[0]);
    close(sockets[1]);
    return false;
  }
  const std::uint64_t addressSpace = addressSpaceBytes();
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) runChild(path, limits, parent, sockets[1], pipeEnds[1], addressSpace, serve);
  close(sockets[1]);
  close(pipeEnds[1]);
  if (pid < 0) {
    cause = std::string("cannot start the signal library's process: ") + std::strerror(errno);
    close(sockets[0]);
    close(pipeEnds[0]);
    return false;
  }
  child.pid = pid;
  child.channel = sockets[0];
  child.messages = pipeEnds[0];
  fcntl(child.messages, F_SETFL, O_NONBLOCK);
  return true;
#endif
}

namespace {

// Hands the bytes over (sending) or takes them (receiving), each step within
// the time of one answer.
bool exchange(LibraryChild& child, char* at, std::size_t bytes, bool sending, std::string& cause,
              const RecordingStopAsked& stopAsked) {
  child.stopped = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(child.limits.answerMilliseconds);
  while (bytes > 0) {
    if (child.channel < 0) {
      cause = "the signal library stopped reading this file";
      return false;
    }
    switch (waitFor(child, sending ? POLLOUT : POLLIN, deadline, stopAsked)) {
      case Wait::ready: break;
      case Wait::timedOut: cause = endCause(child, true); return false;
      case Wait::stopped:
        libraryChildStop(child);
        child.stopped = true;
        cause = "the reading was stopped";
        return false;
    }
    const ssize_t done = sending ? send(child.channel, at, bytes, MSG_NOSIGNAL | MSG_DONTWAIT)
                                 : recv(child.channel, at, bytes, MSG_DONTWAIT);
    if (done < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (done <= 0) {
      cause = endCause(child, false);
      return false;
    }
    at += done;
    bytes -= static_cast<std::size_t>(done);
  }
  return true;
}

}  // namespace

bool libraryChildSend(LibraryChild& child, const void* data, std::size_t bytes, std::string& cause,
                      const RecordingStopAsked& stopAsked) {
  // send only reads the bytes.
  return exchange(child, const_cast<char*>(static_cast<const char*>(data)), bytes, true, cause, stopAsked);
}

bool libraryChildReceive(LibraryChild& child, void* data, std::size_t bytes, std::string& cause,
                         const RecordingStopAsked& stopAsked) {
  return exchange(child, static_cast<char*>(data), bytes, false, cause, stopAsked);
}

void libraryChildStop(LibraryChild& child) {
  if (child.channel >= 0) {
    // In-process, the closed exchange ends the server's loop.
    shutdown(child.channel, SHUT_RDWR);
    close(child.channel);
    child.channel = -1;
  }
  if (child.server.joinable()) child.server.join();
  if (child.pid > 0) {
    kill(child.pid, SIGKILL);
    while (waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    child.pid = -1;
  }
  if (child.messages >= 0) {
    close(child.messages);
    child.messages = -1;
  }
}
