#pragma once
// Opening the program's input files.  Every file the program reads (montage,
// frame files) is opened here, so that names as the user or the file chooser
// gives them (drive letter, either separator, trailing blanks) name host files.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

enum class RegularOpen : std::int8_t { opened, cannotOpen, notRegular };
// Opens a host file for reading only when it is a regular file, without ever
// waiting: a FIFO's open would wait for a writer that may never come and a
// device can read for ever, so the open does not block and what it opened
// is checked.  fd is the open descriptor (blocking again); error the
// system's error number when it cannot be opened.
[[nodiscard]] RegularOpen regularFileOpenRead(const std::string& hostPath, int& fd, int& error);

// Opens the named file for reading in text mode; nullptr when it cannot be opened.
std::FILE* fileOpenRead(std::string_view name);
