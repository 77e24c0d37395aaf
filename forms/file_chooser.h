#pragma once
// The file chooser: a framed directory browser over a form field.
#include <cstdint>
#include <string>
#include <string_view>

// result: the chosen file's full path (drive, directory, 12-character blank-filled
// name), or empty when the user cancelled.  A mask with a drive and a directory
// ("D:\EEG\*.ASC") starts there; the drive and directory current at the call are
// current again on return.
void filemenu(std::string_view mask, std::string_view title, int column, int row, int listHeight,
              std::string& result);

// One line of the list.
struct DirEntry {
  char name[13];            // as the directory search gives it, blank-filled to 12, zero-terminated
  std::uint16_t attribute;  // exactly 0x10 for a directory, else the file's attribute word
};

// Subdirectories (".." included, "." not), then the files matching the pattern,
// in the order the searches give them.  Without a list: the number of entries; with
// one: how many of them were stored, never more than capacity.
int scanDirectory(std::string_view pattern, DirEntry* list = nullptr, int capacity = 0);

// The entry's 12-character name: white for a directory, black for a file, on
// cyan, or on red when highlighted.
void drawEntry(const DirEntry& entry, int column, int row, bool highlight);

// For tests of the out-of-memory exit: lists longer than this many entries cannot
// be allocated.  Negative: no limit but the machine's.
void fileChooserLimitList(long long entries);
