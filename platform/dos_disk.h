#pragma once
// The host file system as the program's DOS disk services see it: lettered
// drives mapped to host directories, a current directory per drive, 8.3 names
// (aliases for host names that are none), find-first/next with DOS attribute
// masks, and a critical-error handler for drives that cannot be read.
//
// The drive table comes from VESKAN_DRIVES ("C=/;D=/mnt/data"); without it C:
// is the host's root.  At start the current drive and directory are the ones
// that hold the process's working directory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace DosAttribute {
inline constexpr int readOnly = 0x01, hidden = 0x02, system = 0x04, volumeLabel = 0x08, directory = 0x10,
                     archive = 0x20;
}

// Result codes, numbered as DOS numbered them.
namespace DosError {
inline constexpr int none = 0, fileNotFound = 2, pathNotFound = 3, invalidDrive = 15, noMoreFiles = 18,
                     failedByHandler = 83;
}

inline constexpr int dosDriveLetters = 26;

struct DosFoundEntry {
  std::string name;
  std::uint8_t attribute = 0;
};

// The find record: what the last search step found, and the entries still to come.
struct DosFindRecord {
  std::uint8_t attribute = 0;
  char name[13] = {};  // NAME.EXT, zero-terminated
  std::vector<DosFoundEntry> pending;
  std::size_t next = 0;
};

// Drive numbers count from 1 = A:.
int driveCurrent();
// Selects a mapped drive (an unmapped one leaves the current drive as it is) and
// returns the number of logical drive letters: the larger of 5 and the highest mapped.
int driveSelect(int drive);

// The current directory of a drive (0 = the current one) with its drive letter:
// "C:\" at the root, "C:\EEG\DATA" below it.
int directoryCurrent(std::string& path, int drive = 0);
// Relative or absolute, with or without a drive letter (which changes that drive's
// directory, not the current drive); 0 on success, the directory unchanged otherwise.
int directoryChange(std::string_view path);

// 0 when an entry was found (attribute and name in the record).  Hidden, system
// and directory entries come only when the mask asks for them; the volume-label
// bit reads the drive and finds no label.  Outside a drive's root "." and ".."
// come first, then the other entries in name order.
int searchFirstEntry(std::string_view pattern, int attributes, DosFindRecord& record);
int searchNextEntry(DosFindRecord& record);

// The attribute word of a file or directory, or the negated DOS error.
int entryAttributes(std::string_view name);

// The host path of a file named as the user or the file chooser names it; 0 on success.
int dosHostFilePath(std::string_view name, std::string& hostPath);

// A critical error is a drive whose host directory is missing or unreadable.  The
// handler decides: fail returns an error from the operation, abort ends the program
// (status 1, the drive named on standard error).  Without a handler the operation fails.
enum class CriticalAnswer { fail, abort };
using CriticalErrorHandler = CriticalAnswer (*)(int drive);
void setCriticalErrorHandler(CriticalErrorHandler handler);
CriticalErrorHandler criticalErrorHandler();

// Replaces the drive table with a description in the form of VESKAN_DRIVES (an
// empty or unusable one gives C: = the host's root), places every drive at its
// root but the one holding the working directory, and removes the handler.
// Returns the number of drives mapped.
int dosConfigure(std::string_view drives);
// dosConfigure with VESKAN_DRIVES, as at program start.
void dosReset();
// The host directory a drive letter is mapped to; empty when it is not mapped.
std::string dosDriveRoot(int drive);
