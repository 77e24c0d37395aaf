#pragma once
// The signal library runs in a process of its own, started for one recording:
// it opens the file, hands back the header and then the data records asked
// for.  A fault, a limit or a hang there becomes a cause here, never the end
// of the program.  Built for fuzzing (VESKAN_LIBRARY_IN_PROCESS), the same
// exchange runs in a thread instead, so that the fuzzer's sanitizers and
// coverage see inside the library.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "recordings/recording.h"


struct LibraryChild {
  pid_t pid = -1;
  int channel = -1;   // requests out, answers in
  int messages = -1;  // what the library writes on its standard error
  std::string said;   // the start of it
  RecordingLimits limits;
  std::thread server;  // in-process builds only
  bool stopped = false;  // the last exchange ended because the caller asked to stop
};

// The library's side of the exchange (biosig_reader.cpp): answers on the
// given descriptor until it is closed or a request makes no sense.
void libraryServe(const std::string& path, int channel);
using LibraryServe = void (*)(const std::string& path, int channel);

// serve runs in the child, in its sandbox, where the library opens the file
// (the tests give another one to try what the sandbox forbids).
[[nodiscard]] bool libraryChildStart(const std::string& path, const RecordingLimits& limits, LibraryChild& child,
                                     std::string& cause, LibraryServe serve = libraryServe);
// Each fails with the cause of the child's end (and ends it) when the child
// does not take or give the bytes in time.  While it waits, stopAsked is
// asked every fraction of a second; true ends the child and sets stopped.
[[nodiscard]] bool libraryChildSend(LibraryChild& child, const void* data, std::size_t bytes, std::string& cause,
                                    const RecordingStopAsked& stopAsked = {});
[[nodiscard]] bool libraryChildReceive(LibraryChild& child, void* data, std::size_t bytes, std::string& cause,
                                       const RecordingStopAsked& stopAsked = {});
void libraryChildStop(LibraryChild& child);
// An EEGLAB dataset is answered by eeglabServe (eeglab_reader.cpp) instead,
// which libraryServe hands it to.
void eeglabServe(const std::string& path, int channel);
// All the bytes handed over the exchange, or taken from it; false once it is closed.
bool libraryWireSend(int fd, const void* data, std::size_t bytes);
bool libraryWireReceive(int fd, void* data, std::size_t bytes);
