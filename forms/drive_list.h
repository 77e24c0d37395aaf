#pragma once
// The drive list that pops up beside the file chooser, and the drive probe that
// tells a usable drive from one without a disk before the chooser goes there.
#include <string>

#include "platform/dos_disk.h"

// column, row and listHeight of the calling file chooser's box; the list is drawn
// left of it.  Leaves the chosen drive (on Esc the one current at entry) selected
// and returns its number (1 = A:).
int chooseDrive(int column, int row, int listHeight);

enum class DriveProbe : int { readable = 0, unreadable = 1 };

// Whether the drive can be read; the current drive stays as it was.  After the
// first probe, a drive that fails to read outside a probe ends the program.
DriveProbe probeDrive(int drive);

// The critical-error handlers the probe installs; only the disk services call them.
CriticalAnswer probeErrorHandler(int drive);
CriticalAnswer abortOnCriticalError(int drive);

// The drive's name as lists show it: "A:" for drive 1.
std::string driveName(int drive);
