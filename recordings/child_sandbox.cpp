#include "recordings/child_sandbox.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <initializer_list>
#include <vector>

namespace {

void dropCapabilities() {
  // The bounding set first: dropping from it needs the capability that goes last.
  for (int capability = 0; capability < 64; ++capability)
    if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0 && errno == EINVAL) break;
  (void)prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3]{};
  (void)syscall(SYS_capset, &header, none);
}

// Landlock's ruleset as the newest kernels take it; an older kernel takes a
// shorter one as long as the fields it does not know are 0.
struct Ruleset {
  std::uint64_t handledFs = 0;
  std::uint64_t handledNet = 0;
  std::uint64_t scoped = 0;
};
struct PathBeneath {
  std::uint64_t allowed;
  std::int32_t parentFd;
} __attribute__((packed));

constexpr std::uint64_t readFile = 1ULL << 2, readDirectory = 1ULL << 3;

// Every right of one kind the running kernel knows, each tried alone: those
// of later kernels are handled (and so forbidden) without being named here.
std::uint64_t knownRights(std::uint64_t Ruleset::*field) {
  std::uint64_t known = 0;
  for (int bit = 0; bit < 64; ++bit) {
    Ruleset ruleset;
    ruleset.*field = 1ULL << bit;
    const long fd = syscall(SYS_landlock_create_ruleset, &ruleset, sizeof ruleset, 0);
    if (fd < 0) continue;
    close(static_cast<int>(fd));
    known |= 1ULL << bit;
  }
  return known;
}

// Everything the kernel can refuse is refused but reading files and listing
// directories: no write, truncation, device control, execution, making,
// removing or moving of files, no TCP, no abstract socket and no signal
// outside the process.  Where the kernel has no Landlock, the size limit of
// 0 bytes (set before) and the system call filter still stop writing.
void restrictFiles() {
#ifdef SYS_landlock_create_ruleset
  if (syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U /* the ABI version */) < 1) return;
  Ruleset ruleset;
  ruleset.handledFs = knownRights(&Ruleset::handledFs);
  ruleset.handledNet = knownRights(&Ruleset::handledNet);
  ruleset.scoped = knownRights(&Ruleset::scoped);
  const long fd = syscall(SYS_landlock_create_ruleset, &ruleset, sizeof ruleset, 0);
  if (fd < 0) return;
  const int rules = static_cast<int>(fd);
  const int root = open("/", O_PATH | O_CLOEXEC);
  if (root >= 0) {
    PathBeneath reading{ruleset.handledFs & (readFile | readDirectory), root};
    (void)syscall(SYS_landlock_add_rule, rules, 1 /* path beneath */, &reading, 0);
    close(root);
  }
  (void)syscall(SYS_landlock_restrict_self, rules, 0);
  close(rules);
#endif
}

// A small builder of the classic BPF program the kernel runs on every call.
struct Filter {
  std::vector<sock_filter> code;
  void load(std::uint32_t offset) { code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); }
  void jump(std::uint16_t op, std::uint32_t value, std::uint8_t ifTrue, std::uint8_t ifFalse) {
    code.push_back(BPF_JUMP(BPF_JMP | op | BPF_K, value, ifTrue, ifFalse));
  }
  void answer(std::uint32_t action) { code.push_back(BPF_STMT(BPF_RET | BPF_K, action)); }
};

constexpr std::uint32_t allow = SECCOMP_RET_ALLOW, end = SECCOMP_RET_KILL_PROCESS;

// The low 32 bits of an argument: descriptors, flags and process ids.
constexpr std::uint32_t argument(int n) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * n);
#else
  return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * n + 4);
#endif
}

// Each call is let through as a whole, or when one argument passes a test;
// each test is one block that ends in an answer, skipped (the call's number
// still loaded) for any other call.
void allowCalls(Filter& filter, std::initializer_list<long> calls) {
  for (const long call : calls) {
    filter.jump(BPF_JEQ, static_cast<std::uint32_t>(call), 0, 1);
    filter.answer(allow);
  }
}

// Opened for reading only: a write, creation, truncation or append ends it.
void allowReadingOpen(Filter& filter, long call, int flagsArgument) {
  filter.jump(BPF_JEQ, static_cast<std::uint32_t>(call), 0, 4);
  filter.load(argument(flagsArgument));
  filter.jump(BPF_JSET, O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | __O_TMPFILE, 0, 1);
  filter.answer(end);
  filter.answer(allow);
}

// Only on the descriptors from first to last.
void allowOnDescriptors(Filter& filter, long call, std::uint32_t first, std::uint32_t last) {
  filter.jump(BPF_JEQ, static_cast<std::uint32_t>(call), 0, 5);
  filter.load(argument(0));
  filter.jump(BPF_JGT, last, 2, 0);
  filter.jump(BPF_JGE, first, 0, 1);
  filter.answer(allow);
  filter.answer(end);
}

#if defined(__x86_64__)
constexpr std::uint32_t architecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t architecture = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t architecture = 0;  // no filter: its numbers are not written down here
#endif

void filterSystemCalls(pid_t self, int exchange) {
  if (architecture == 0) return;
  Filter filter;
  // A call of another architecture's numbering (x32 on x86-64) ends it.
  filter.load(offsetof(seccomp_data, arch));
  filter.jump(BPF_JEQ, architecture, 1, 0);
  filter.answer(end);
  filter.load(offsetof(seccomp_data, nr));
#if defined(__x86_64__)
  filter.jump(BPF_JGE, 0x40000000U, 0, 1);
  filter.answer(end);
#endif
  // Reading a file, and the memory for it.
  allowCalls(filter, {SYS_read, SYS_pread64, SYS_readv, SYS_lseek, SYS_close, SYS_fstat, SYS_newfstatat,
                      SYS_statx, SYS_fcntl, SYS_mmap, SYS_munmap, SYS_mremap, SYS_mprotect, SYS_madvise, SYS_brk,
                      SYS_futex, SYS_getrandom, SYS_clock_gettime, SYS_gettimeofday, SYS_getuid, SYS_geteuid,
                      SYS_getgid, SYS_getegid, SYS_getpid, SYS_gettid, SYS_rt_sigprocmask, SYS_rt_sigaction,
                      SYS_rt_sigreturn, SYS_exit, SYS_exit_group});
#if defined(__SANITIZE_ADDRESS__)
  // The address sanitizer's own: its signal stack and its report of a fault
  // (which reads the memory map and the program's name, and waits for its
  // other threads).
  allowCalls(filter, {SYS_sigaltstack, SYS_readlinkat, SYS_sched_yield, SYS_prctl, SYS_prlimit64, SYS_getdents64,
                      SYS_sched_getaffinity, SYS_clock_nanosleep, SYS_nanosleep});
#if defined(__x86_64__)
  allowCalls(filter, {SYS_readlink, SYS_getrlimit});
#endif
#endif
#if defined(__x86_64__)
  allowCalls(filter, {SYS_stat, SYS_lstat});
  allowReadingOpen(filter, SYS_open, 1);
#endif
  allowReadingOpen(filter, SYS_openat, 2);
  // Messages on standard output and error, answers on the exchange.
  allowOnDescriptors(filter, SYS_write, 1, 2);
  allowOnDescriptors(filter, SYS_writev, 1, 2);
  allowOnDescriptors(filter, SYS_sendto, static_cast<std::uint32_t>(exchange), static_cast<std::uint32_t>(exchange));
  allowOnDescriptors(filter, SYS_recvfrom, static_cast<std::uint32_t>(exchange),
                     static_cast<std::uint32_t>(exchange));
  // A fault's own signal (abort raises SIGABRT at itself), to itself only.
  filter.jump(BPF_JEQ, SYS_tgkill, 0, 4);
  filter.load(argument(0));
  filter.jump(BPF_JEQ, static_cast<std::uint32_t>(self), 0, 1);
  filter.answer(allow);
  filter.answer(end);
  // The C library's user lookup (the library asks for the user's name) tries
  // the name service's socket first and does without it: refused, not ended.
  filter.jump(BPF_JEQ, SYS_socket, 0, 1);
  filter.answer(SECCOMP_RET_ERRNO | EACCES);
  filter.answer(end);

  const sock_fprog program{static_cast<unsigned short>(filter.code.size()), filter.code.data()};
  (void)prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0);
}

}  // namespace

void childSandboxEnter(pid_t self, int exchange, SandboxChecker checker) {
  // No program it could start gains a privilege (Landlock and the filter need this too).
  (void)prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  dropCapabilities();
  if (checker == SandboxChecker::valgrind) return;
  restrictFiles();
  filterSystemCalls(self, exchange);
}
