#include "forms/drive_list.h"

#include <algorithm>
#include <string>
#include <vector>

#include "forms/popup_box.h"
#include "forms/text_place.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/text_screen.h"

namespace {
int probeRememberedDrive = 0;
bool probeFailed = false;

// The drives that can be selected, from the first one up to the first gap.  A
// machine without A: and B: is common here, so letters before the first drive
// are no gap; each entry keeps the drive it was read back as.
std::vector<int> listDrives(int entryDrive) {
  const int letters = driveSelect(entryDrive);
  std::vector<int> drives;
  for (int drive = 1; drive <= letters && drive <= dosDriveLetters; ++drive) {
    driveSelect(drive);
    if (driveCurrent() == drive)
      drives.push_back(drive);
    else if (!drives.empty())
      break;
  }
  driveSelect(entryDrive);
  if (drives.empty()) drives.push_back(entryDrive);
  return drives;
}

struct DriveWindow {
  int row, column;  // the first entry's place
  int rows;         // how many entries the window shows at once
  std::vector<int> drives;
  int selected = 0;  // index in drives of the highlighted entry
  int top = 0;       // index in drives of the entry on the window's first row

  int count() const { return static_cast<int>(drives.size()); }

  void draw() const {
    popupSetColours(PopupRole::entry);
    for (int k = 0; k < rows && top + k < count(); ++k) writeAt(row + k, column, driveName(drives[top + k]));
    popupSetColours(PopupRole::highlight);
    writeAt(row + selected - top, column, driveName(drives[selected]));
  }

  // After the selection jumps back, the window moves just enough to show it.
  void follow() {
    if (selected < top) top = selected;
    if (selected > top + rows - 1) top = selected - rows + 1;
    if (top < 0) top = 0;
  }
};
}  // namespace

int chooseDrive(int column, int row, int listHeight) {
  const int entryDrive = driveCurrent();
  DriveWindow window{row + 1, column - 4, 0, listDrives(entryDrive)};
  window.rows = std::min(listHeight, window.count());

  // Left of the file chooser's frame, with a blank column between the two.
  const PopupBox box{row, column - 5, 4, window.rows + 2};

  const int savedColour = textColour();
  const int savedBackground = textBackground();
  popupDrawFrame(box, "", PopupInside::blanked);

  // The drive current at entry may lie beyond the listed ones: then the list starts on its first entry.
  int entryIndex = 0;
  for (int i = 0; i < window.count(); ++i)
    if (window.drives[i] == entryDrive) entryIndex = i;
  window.selected = entryIndex;
  window.top = entryIndex < window.rows ? 0 : entryIndex;
  window.draw();

  int finishDrive = entryDrive;
  for (bool open = true; open;) {
    const int last = window.count() - 1;
    switch (keyReadCode()) {
      case Key::up:
        if (window.selected - window.top < 1 && window.top > 0) --window.top;
        if (window.selected > 0) --window.selected;
        break;
      case Key::down:
        if (window.selected - window.top > window.rows - 2 && window.selected < last) ++window.top;
        if (window.selected < last) ++window.selected;
        break;
      case Key::home:
        window.selected = window.top = 0;
        break;
      case Key::end:
        window.selected = last;
        if (window.rows < window.count()) window.top = window.count() - window.rows;
        break;
      case Key::enter:
        if (probeDrive(window.drives[window.selected]) == DriveProbe::readable) {
          finishDrive = window.drives[window.selected];
          open = false;
          continue;
        }
        consoleBell();
        window.selected = entryIndex;
        window.follow();
        break;
      case Key::esc:
        open = false;
        continue;
      default:
        continue;
    }
    window.draw();
  }

  setTextColours(savedColour, savedBackground);
  // The column between the two boxes is blanked with it.
  popupErase(PopupBox{box.row, box.column, box.width + 1, box.height});
  driveSelect(finishDrive);
  return finishDrive;
}

DriveProbe probeDrive(int drive) {
  probeRememberedDrive = driveCurrent();
  // Neither a character that is no drive letter nor a letter nothing is mapped to
  // can be used, though the search below would happily read the current drive.
  if (drive < 1) return DriveProbe::unreadable;
  const int letters = driveSelect(drive);
  if (drive > letters) return DriveProbe::unreadable;
  if (driveCurrent() != drive) return DriveProbe::unreadable;

  probeFailed = false;
  setCriticalErrorHandler(probeErrorHandler);
  DosFindRecord record;
  searchFirstEntry("*.*", DosAttribute::volumeLabel, record);
  driveSelect(probeRememberedDrive);
  setCriticalErrorHandler(abortOnCriticalError);
  return probeFailed ? DriveProbe::unreadable : DriveProbe::readable;
}

CriticalAnswer probeErrorHandler(int) {
  driveSelect(probeRememberedDrive);
  probeFailed = true;
  return CriticalAnswer::fail;
}

CriticalAnswer abortOnCriticalError(int) { return CriticalAnswer::abort; }

std::string driveName(int drive) { return {static_cast<char>('A' + drive - 1), ':'}; }
