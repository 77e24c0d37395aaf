#pragma once
// The walls around the signal library's process, raised after its
// descriptors and limits are set and before the library sees the file: no
// capabilities and no way to gain any, nothing written, truncated, made or
// removed anywhere (Landlock, with every right the running kernel knows),
// no signal to another process and no network, and a system call filter
// that lets through only what reading a file and answering on the exchange
// need; any other call ends the process (SIGSYS).
#include <sys/types.h>

#include <cstdint>

// What the caller runs under: valgrind makes system calls of its own for the
// process and does not know Landlock's, so there only the capabilities go.
enum class SandboxChecker : std::int8_t { none, valgrind };

// The descriptors the process may write to: its standard output and error
// (the messages pipe) and the exchange.  self is the process's own id.
void childSandboxEnter(pid_t self, int exchange, SandboxChecker checker);
