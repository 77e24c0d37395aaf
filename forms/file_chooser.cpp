#include "forms/file_chooser.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <new>

#include "forms/drive_list.h"
#include "forms/popup_box.h"
#include "forms/text_place.h"
#include "platform/console.h"
#include "platform/dos_disk.h"
#include "platform/keyboard.h"
#include "platform/text_screen.h"

namespace {
// Negative means no limit. It is shared by all choosers and stays in force until
// fileChooserLimitList sets it again.
long long listLimit = -1;

constexpr int boxWidth = 14;
constexpr int nameWidth = 12;

// Cuts the name to 12 characters or fills it up with blanks: "A.TXT" is stored as 5 characters, 7
// blanks and the closing zero. The fixed width lets a short name fully overwrite a longer one on
// the screen.
void storeEntry(DirEntry& entry, const char* name, int attribute) {
  const std::size_t length = std::min<std::size_t>(std::strlen(name), nameWidth);
  std::memset(entry.name, ' ', nameWidth);
  std::memcpy(entry.name, name, length);
  entry.name[nameWidth] = '\0';
  entry.attribute = static_cast<std::uint16_t>(attribute);
}

// Null means out of memory to the caller, whether from the limit or a failed allocation. An empty
// directory still gets one element, so that it is not mistaken for a failure.
std::unique_ptr<DirEntry[]> allocateList(int entries) {
  if (listLimit >= 0 && entries > listLimit) return nullptr;
  return std::unique_ptr<DirEntry[]>(new (std::nothrow) DirEntry[std::max(entries, 1)]);
}

// The filemenu loop ends on chosen or cancelled; driveChanged makes it draw the box and read the
// directory again before the next key.
enum class Outcome { browsing, chosen, cancelled, driveChanged };

struct Chooser {
  int column = 1, row = 1, height = 0;  // the frame's top-left corner; the rows inside it
  int windowRows = 0;  // how many entries the list shows at once
  std::string pattern;
  int entryDrive = 0;
  std::string entryDirectory;
  int entryColour = 7, entryBackground = 0;

  std::unique_ptr<DirEntry[]> list;
  int count = 0;     // entries in the list
  int selected = 0;  // index of the highlighted entry
  int listRow = 0;   // the window row it is shown on, from 0

  // The directory line, the drive line and the list, divided from each other.
  PopupBox box() const { return {row, column, boxWidth, height + 2}; }
  int directoryRow() const { return row + 1; }
  int driveRow() const { return row + 3; }
  // The directory line, a divider, the drive line and another divider take the first four rows
  // inside the frame, so the list starts five rows below the top edge.
  int listTop() const { return row + 5; }
  int driveColumn() const { return column + 4; }

  void drawBox(std::string_view title) const {
    popupDrawFrame(box(), title, PopupInside::blanked);
    popupDrawDivider(box(), directoryRow() + 1);
    popupDrawDivider(box(), driveRow() + 1);
  }

  // Shows where the chooser now is and rebuilds the list from the current directory. Call it after
  // each change of drive or directory, since selected and listRow refer to the old list until they
  // are reset here.
  void readDirectory() {
    std::string directory;
    directoryCurrent(directory);
    popupSetColours(PopupRole::entry);
    writeRepeated(directoryRow(), column + 2, ' ', 11);
    // Shows just the last part of the path behind a backslash: a path ending in "\EEG\DATA"
    // appears as "\DATA", and one ending in a backslash as "\" alone.
    std::string shown(1, '\\');
    shown += directory.substr(directory.find_last_of('\\') + 1);
    // A 12-character directory name would run over the frame and past the box,
    // where removing the box would leave its last character behind.
    shown.resize(std::min<std::size_t>(shown.size(), 11));
    writeAt(directoryRow(), column + 2, shown);
    writeAt(driveRow(), driveColumn(), driveName(driveCurrent()));

    // The first scan counts and the second fills. The old list is released in between, so that two
    // lists are not held at once.
    const int entries = scanDirectory(pattern);
    list.reset();
    list = allocateList(entries);
    if (!list) consoleFatal("ERROR: Not enough memory for buffer\n\n", exitFailure);
    // The directory may have grown since it was counted: never more than the list holds.
    count = scanDirectory(pattern, list.get(), entries);

    selected = listRow = 0;
    popupSetColours(PopupRole::entry);
    for (int k = 0; k < windowRows; ++k) writeRepeated(listTop() + k, column + 1, ' ', nameWidth);
    drawList();
  }

  // Paints the visible entries plain and then the selected one highlighted over its row. Rows
  // after the last entry are left alone; readDirectory has blanked them beforehand.
  void drawList() const {
    const int top = selected - listRow;
    for (int k = 0; k < windowRows && top + k < count; ++k)
      if (top + k >= 0) drawEntry(list[top + k], column + 1, listTop() + k, false);
    if (selected >= 0 && selected < count) drawEntry(list[selected], column + 1, listTop() + listRow, true);
  }

  void removeBox() const {
    setTextColours(entryColour, entryBackground);
    popupErase(box());
  }

  void restoreEntryPlace() const {
    driveSelect(entryDrive);
    // Going back is no use of the drive: when its directory has gone meanwhile,
    // the change just fails rather than ending the program from the critical
    // error handler.  The missing drive is then met where it is used.
    const CriticalErrorHandler handler = criticalErrorHandler();
    setCriticalErrorHandler(nullptr);
    directoryChange(entryDirectory);
    setCriticalErrorHandler(handler);
  }

  // Reached by Up on the first entry. It waits for a key of its own: Enter opens the drive list,
  // Esc cancels the chooser, and other keys are used up in returning to the top of the list.
  Outcome focusDriveLine() {
    if (count > 0) drawEntry(list[0], column + 1, listTop(), false);
    popupSetColours(PopupRole::highlight);
    writeAt(driveRow(), driveColumn(), driveName(driveCurrent()));
    switch (keyReadCode()) {
      case Key::enter:
        // chooseDrive takes the colours it finds as the ones to erase its box with, so the form's
        // colours must be set before the call.
        setTextColours(entryColour, entryBackground);
        // The returned number is not needed, as chooseDrive leaves its drive selected. The
        // directory is read again even when the user pressed Esc there.
        chooseDrive(column, row, height);
        list.reset();
        count = 0;
        return Outcome::driveChanged;
      case Key::esc:
        return Outcome::cancelled;
      default:
        popupSetColours(PopupRole::entry);
        writeAt(driveRow(), driveColumn(), driveName(driveCurrent()));
        selected = listRow = 0;
        drawList();
        return Outcome::browsing;
    }
  }

  // One key in the list.
  Outcome handle(KeyCode key) {
    // An empty list has nothing to move over or choose; Up still reaches the drive line.
    if (count == 0 && key != Key::up && key != Key::esc) return Outcome::browsing;
    switch (key) {
      case Key::up:
        // The highlight climbs inside the window first; once it is on the top row, a smaller
        // selected scrolls the list instead.
        if (listRow > 0) --listRow;
        if (selected > 0) {
          --selected;
          drawList();
          return Outcome::browsing;
        }
        return focusDriveLine();
      case Key::down:
        // With 8 window rows and entry 7 on row 7, Down selects entry 8 but keeps row 7, so the
        // window then starts at entry 1.
        if (listRow < windowRows - 1 && listRow < count - 1) ++listRow;
        if (selected < count - 1) ++selected;
        break;
      case Key::pageUp:
        // With 8 rows, entry 20 goes to 12 on the same row, then to 4. There listRow is set to 4
        // as well, so the window starts at entry 0.
        selected = selected > windowRows ? selected - windowRows : 0;
        if (selected < windowRows) listRow = selected;
        break;
      case Key::pageDown:
        // With 30 entries and 8 rows, entry 20 goes to 28 and listRow becomes 28 - 22 = 6, so the
        // last page is full. With 5 entries, selected becomes 4 and listRow comes out as 7, which
        // the last check brings back to 4.
        selected = selected < count - windowRows ? selected + windowRows : count - 1;
        if (selected > count - windowRows) listRow = selected - (count - windowRows);
        if (listRow >= count) listRow = selected = count - 1;
        break;
      case Key::home:
        selected = listRow = 0;
        break;
      case Key::end:
        selected = count - 1;
        listRow = windowRows - 1;
        // A list shorter than the window ends above its last row.
        if (listRow >= count) listRow = selected;
        break;
      case Key::enter:
        return enter();
      case Key::esc:
        return Outcome::cancelled;
      default:
        return Outcome::browsing;
    }
    drawList();
    return Outcome::browsing;
  }

  Outcome enter() {
    const DirEntry& entry = list[selected];
    if (entry.attribute == DosAttribute::directory) {
      // The stored name is blank-filled, so ".." is recognised by its first two characters and
      // passed on without the blanks.
      directoryChange(std::strncmp(entry.name, "..", 2) == 0 ? std::string_view("..") : std::string_view(entry.name));
      readDirectory();
      return Outcome::browsing;
    }
    return Outcome::chosen;
  }
};
}  // namespace

void fileChooserLimitList(long long entries) { listLimit = entries; }

void drawEntry(const DirEntry& entry, int column, int row, bool highlight) {
  setTextColours(entry.attribute == DosAttribute::directory ? popupBrightText : popupEntryText,
                 highlight ? popupHighlightBackground : popupBackground);
  writeAt(row, column, std::string_view(entry.name, nameWidth));
}

int scanDirectory(std::string_view pattern, DirEntry* list, int capacity) {
  int count = 0;
  auto add = [&](const char* name, int attribute) {
    if (!list) {
      ++count;
    } else if (count < capacity) {
      storeEntry(list[count], name, attribute);
      ++count;
    }
  };

  DosFindRecord record;
  bool first = true;
  for (int found = searchFirstEntry("*.*", DosAttribute::directory, record); found == 0;
       found = searchNextEntry(record)) {
    // Only the first can be "."; ".." stays, it is the way up.
    const bool skip = first && record.name[0] == '.';
    first = false;
    if (skip) continue;
    // The search read each entry's attributes: asking for them again by name
    // resolved the path and read the entry's status a second time for every
    // entry listed.
    if (record.attribute & DosAttribute::directory) add(record.name, DosAttribute::directory);
  }
  for (int found = searchFirstEntry(pattern, DosAttribute::readOnly, record); found == 0;
       found = searchNextEntry(record))
    add(record.name, record.attribute);
  return count;
}

void filemenu(std::string_view maskText, std::string_view title, int column, int row, int listHeight,
              std::string& result) {
  Chooser chooser;
  chooser.column = column;
  chooser.row = row;
  chooser.height = listHeight;
  // A listHeight of 12 leaves 8 rows for the list.
  chooser.windowRows = listHeight - 4;
  std::string mask(maskText);
  // Must come before the mask is applied, which may change both drive and directory.
  chooser.entryDrive = driveCurrent();
  directoryCurrent(chooser.entryDirectory);
  chooser.entryColour = textColour();
  chooser.entryBackground = textBackground();
  popupSetColours(PopupRole::frame);

  if (mask.empty()) consoleFatal("\nERROR in function filemenu: no type specified\n", exitSuccess);
  while (!mask.empty() && mask.back() == ' ') mask.pop_back();

  if (mask.size() >= 2 && mask[1] == ':') {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(mask[0])));
    // "d:" gives 4, while a character such as "1" gives a number below 1, which probeDrive
    // refuses. After a refusal the rest of the mask applies to the current drive.
    const int drive = letter - 'A' + 1;
    if (probeDrive(drive) == DriveProbe::readable)
      driveSelect(drive);
    else
      consoleBell();
    mask.erase(0, 2);
  }

  // "\EEG\*.ASC" splits into the directory "\EEG" and the pattern "*.ASC"; without a separator the
  // whole mask is the pattern.
  const std::size_t lastSeparator = mask.find_last_of("\\/");
  if (lastSeparator != std::string::npos && lastSeparator > 0) directoryChange(mask.substr(0, lastSeparator));
  chooser.pattern = lastSeparator == std::string::npos ? mask : mask.substr(lastSeparator + 1);

  // Starting as driveChanged makes the first pass draw the box and fill the list.
  Outcome outcome = Outcome::driveChanged;
  while (outcome != Outcome::chosen && outcome != Outcome::cancelled) {
    if (outcome == Outcome::driveChanged) {
      chooser.drawBox(title);
      chooser.readDirectory();
    }
    outcome = chooser.handle(keyReadCode());
  }

  chooser.removeBox();
  if (outcome == Outcome::chosen) {
    // Reads the directory the user browsed to, so it has to run before restoreEntryPlace. The
    // separator is added only where the path does not already end in one.
    directoryCurrent(result);
    if (result.empty() || result.back() != '\\') result += '\\';
    result.append(chooser.list[chooser.selected].name, nameWidth);
  } else {
    result.clear();
  }
  chooser.restoreEntryPlace();
}
