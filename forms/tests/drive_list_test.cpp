/*
 * Runs chooseDrive and probeDrive on drive letters mapped to directories of a temporary tree. A
 * test first calls mapDrives, which builds the mapping and selects the current drive; then choose
 * plays the typed keys and returns the drive number, counted from 1 for A:, so C: is 3. What the
 * user saw is read afterwards from TypedKeys::seen, where entry k is the screen when key k was
 * asked for. That state is static and each start clears it, so screens must be checked before the
 * next run.
 */
#include "forms/drive_list.h"

#include <gtest/gtest.h>

#include "forms/tests/file_chooser_fixture.h"
#include "platform/disk.h"

namespace {
// The drive box starts at boxColumn - 5 and is four columns wide, so the two-character names begin
// one column further right.
constexpr int listColumn = boxColumn - 4;
constexpr int highlighted = 0x4F, onCyan = 0x30;

class DriveList : public ::testing::Test {
 protected:
  TempTree tree;

  void SetUp() override { textScreenReset(); }
  void TearDown() override { TypedKeys::stop(); }

  // Letters mapped to their own directories; those in `missing` to directories that do not exist.
  void mapDrives(std::string_view letters, std::string_view missing, char current) {
    std::string table;
    for (char letter : letters) {
      const std::string name(1, letter);
      // A missing letter still gets its entry in the table, without a directory behind it; it is
      // mapped but cannot be read, which differs from a letter that is not mapped.
      if (missing.find(letter) == std::string_view::npos) tree.directory(name);
      table += name + "=" + tree.path(name) + ";";
    }
    WorkingDirectory inside(tree.root);
    ASSERT_EQ(static_cast<int>(letters.size()), dosConfigure(table));
    driveSelect(current - 'A' + 1);
    ASSERT_EQ(current - 'A' + 1, driveCurrent());
  }

  int choose(std::vector<KeyCode> keys) {
    TypedKeys::start(std::move(keys));
    const int drive = chooseDrive(boxColumn, boxRow, listHeight);
    EXPECT_EQ(TypedKeys::keys.size(), TypedKeys::next) << "keys left unread";
    return drive;
  }

  // The drive names in the window's rows, and the row of the highlighted one.
  static std::vector<std::string> shown(const TextScreen& screen, int rows) {
    std::vector<std::string> names;
    for (int k = 0; k < rows; ++k) names.push_back(screenText(screen, boxRow + 1 + k, listColumn, 2));
    return names;
  }
  // Gives the window row counted from 0, not the drive: after scrolling the same row stands for
  // another letter. -1 means that no row is highlighted.
  static int highlightedRow(const TextScreen& screen, int rows) {
    for (int k = 0; k < rows; ++k)
      if (screenAttribute(screen, boxRow + 1 + k, listColumn) == highlighted) return k;
    return -1;
  }
};

TEST_F(DriveList, ListsTheDrivesUpToTheFirstMissingLetter) {
  // D is not mapped, so the list ends at C: and E: does not appear. Three names put the bottom
  // edge on boxRow + 4.
  mapDrives("ABCE", "", 'C');
  textSetColour(7);
  textSetBackground(1);
  EXPECT_EQ(3, choose({Key::home, Key::esc}));

  const TextScreen& open = TypedKeys::seen.at(0);
  EXPECT_EQ("\xC9\xCD\xCD\xBB", screenText(open, boxRow, boxColumn - 5, 4));
  // The literal is split because A is a hexadecimal digit and would otherwise be read as part of
  // the escape.
  EXPECT_EQ("\xBA" "A:\xBA", screenText(open, boxRow + 1, boxColumn - 5, 4));
  EXPECT_EQ("\xBA" "C:\xBA", screenText(open, boxRow + 3, boxColumn - 5, 4));
  EXPECT_EQ("\xC8\xCD\xCD\xBC", screenText(open, boxRow + 4, boxColumn - 5, 4));
  EXPECT_EQ(0x34, screenAttribute(open, boxRow, boxColumn - 5));
  EXPECT_EQ((std::vector<std::string>{"A:", "B:", "C:"}), shown(open, 3));
  EXPECT_EQ(2, highlightedRow(open, 3));
  EXPECT_EQ(onCyan, screenAttribute(open, boxRow + 1, listColumn));
  EXPECT_EQ(0, highlightedRow(TypedKeys::seen.at(1), 3));

  // Esc leaves the drive current at entry selected and the box gone, in the colours found at entry.
  EXPECT_EQ(3, driveCurrent());
  for (int r = boxRow; r <= boxRow + 4; ++r) {
    EXPECT_EQ("     ", screenText(textScreen(), r, boxColumn - 5, 5));
    EXPECT_EQ(0x17, screenAttribute(textScreen(), r, boxColumn - 5));
  }
}

TEST_F(DriveList, LettersBeforeTheFirstDriveAreNoGap) {
  mapDrives("CD", "", 'C');
  EXPECT_EQ(4, choose({Key::down, Key::enter}));
  EXPECT_EQ((std::vector<std::string>{"C:", "D:"}), shown(TypedKeys::seen.at(0), 2));
  EXPECT_EQ(4, driveCurrent());
}

TEST_F(DriveList, ADriveWithoutADiskRingsAndTheSelectionGoesBack) {
  mapDrives("CDE", "D", 'C');
  // Enter on D: neither closes the list nor changes the drive: it rings once, the highlight
  // returns to C: in row 0, and Esc then gives C: as 3.
  EXPECT_EQ(3, choose({Key::down, Key::enter, Key::esc}));
  EXPECT_EQ(1, TypedKeys::bells);
  EXPECT_EQ(0, highlightedRow(TypedKeys::seen.at(2), 3));
  EXPECT_EQ(3, driveCurrent());
}

TEST_F(DriveList, TheWindowFollowsTheSelectionBackIntoView) {
  mapDrives("ABCDEFGHIJKL", "L", 'A');
  // End puts L:, index 11, in the last of ten rows, so the window starts at index 2, C:. When L:
  // fails, the selection returns to A:, and the window must scroll back to show A: to J:.
  EXPECT_EQ(1, choose({Key::end, Key::enter, Key::esc}));
  EXPECT_EQ(9, highlightedRow(TypedKeys::seen.at(1), 10));  // L: in the last row, C: to L: shown
  EXPECT_EQ(1, TypedKeys::bells);
  const TextScreen& back = TypedKeys::seen.at(2);
  EXPECT_EQ(0, highlightedRow(back, 10));
  EXPECT_EQ("A:", shown(back, 10)[0]);
  EXPECT_EQ("J:", shown(back, 10)[9]);
}

TEST_F(DriveList, ADriveBeyondTheListedOnesStartsOnTheFirstEntry) {
  mapDrives("CDG", "", 'G');
  // E is not mapped, so G: is not listed and the highlight falls on C:. Esc still returns 7, the
  // drive current at entry, not the highlighted one.
  EXPECT_EQ(7, choose({Key::esc}));
  EXPECT_EQ((std::vector<std::string>{"C:", "D:"}), shown(TypedKeys::seen.at(0), 2));
  EXPECT_EQ(0, highlightedRow(TypedKeys::seen.at(0), 2));
  EXPECT_EQ(7, driveCurrent());
}

TEST_F(DriveList, MovesStayWithinTheList) {
  mapDrives("ABCDEFGHIJKL", "", 'B');
  // Up at the top and Down at the bottom go nowhere; Down past the last row scrolls.
  EXPECT_EQ(12, choose({Key::up, Key::up, Key::end, Key::down, Key::home, Key::down, Key::down, Key::down, Key::down,
                        Key::down, Key::down, Key::down, Key::down, Key::down, Key::down, Key::down, Key::enter}));
  // Keys 5 to 15 are eleven Downs from A:. Before key 15 ten have run: index 10, K:, is in row 9
  // and B: is on top. The eleventh reaches L:, and Enter returns 12.
  struct Seen {
    std::size_t before;
    int row;
    const char* firstShown;
  } seen[] = {{1, 0, "A:"}, {2, 0, "A:"}, {3, 9, "C:"}, {4, 9, "C:"}, {5, 0, "A:"}, {15, 9, "B:"}, {16, 9, "C:"}};
  for (const Seen& s : seen) {
    EXPECT_EQ(s.row, highlightedRow(TypedKeys::seen.at(s.before), 10)) << "before key " << s.before;
    EXPECT_EQ(s.firstShown, shown(TypedKeys::seen.at(s.before), 10)[0]) << "before key " << s.before;
  }
}

TEST_F(DriveList, TheProbeTellsUsableDrivesAndLeavesTheCurrentOne) {
  mapDrives("CD", "D", 'C');
  // Besides a readable drive and one whose directory does not exist, the cases take a letter that
  // is not mapped and numbers outside 1 to 26. None of them may change the current drive.
  struct Case {
    int drive;
    DriveProbe result;
  } cases[] = {{3, DriveProbe::readable},    {4, DriveProbe::unreadable},  {1, DriveProbe::unreadable},
               {0, DriveProbe::unreadable},  {-5, DriveProbe::unreadable}, {27, DriveProbe::unreadable},
               {200, DriveProbe::unreadable}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, probeDrive(c.drive)) << c.drive;
    EXPECT_EQ(3, driveCurrent()) << c.drive;
  }
  EXPECT_EQ(&abortOnCriticalError, criticalErrorHandler());
}

using DriveListDeathTest = DriveList;

TEST_F(DriveListDeathTest, AfterAProbeADriveThatCannotBeReadEndsTheProgram) {
  mapDrives("CD", "D", 'C');
  EXPECT_EQ(nullptr, fileOpenRead("D:\\X.ASC"));  // before any probe the open just fails
  // The statement runs in a child process, so the handler that the probe installs there does not
  // reach this one.
  EXPECT_EXIT(
      {
        probeDrive(3);
        fileOpenRead("D:\\X.ASC");
      },
      ::testing::ExitedWithCode(1), "drive D:");
}
}  // namespace
