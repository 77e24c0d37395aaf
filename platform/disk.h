#pragma once
// Opening the program's input files.  Every file the program reads (montage,
// frame files) is opened here, so that names as the user or the file chooser
// gives them (drive letter, either separator, trailing blanks) name host files.
#include <cstdio>
#include <string_view>

// Opens the named file for reading in text mode; nullptr when it cannot be opened.
std::FILE* fileOpenRead(std::string_view name);
