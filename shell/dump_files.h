#pragma once
// Headless dumps written as every other output of the program is: the name
// checked first (a device, a FIFO or a directory is refused, a symbolic link
// replaced and never its target), the file written whole under a temporary
// name and only then given its own.
#include <functional>
#include <string>

#include "platform/screen_dump.h"

// The file at path as write makes it when given a name to write; "" when it
// is there, else why not (the checks' words, or the system's).
[[nodiscard]] std::string writeCheckedDumpFile(const std::string& path,
                                               const std::function<DumpWrite(const std::string&, int&)>& write);
