#include "forms/file_chooser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "forms/tests/file_chooser_fixture.h"

namespace {
constexpr int onCyan = 0x30, whiteOnCyan = 0x3F, highlighted = 0x4F, frameColours = 0x34;

class FileChooser : public ::testing::Test {
 protected:
  TempTree tree;

  void SetUp() override {
    textScreenReset();
    fileChooserLimitList(-1);
  }
  void TearDown() override {
    TypedKeys::stop();
    fileChooserLimitList(-1);
  }

  void useTree() {
    WorkingDirectory inside(tree.root);
    ASSERT_EQ(1, dosConfigure("C=" + tree.path()));
  }

  std::string choose(std::string_view mask, std::vector<KeyCode> keys) { return chooseWithKeys(mask, std::move(keys)); }

  // The twelve-character names in the list window, and which window row is highlighted.
  static std::vector<std::string> window(const TextScreen& screen) { return listWindow(screen); }
  static int highlightedRow(const TextScreen& screen) {
    int found = -1;
    for (int k = 0; k < windowRows; ++k)
      if ((screenAttribute(screen, listTop + k, boxColumn + 1) & 0x70) == 0x40) found = found == -1 ? k : -2;
    return found;
  }
  static std::string padded(const std::string& name) { return name + std::string(12 - name.size(), ' '); }
};

TEST_F(FileChooser, DrawsTheBoxAndListsSubdirectoriesThenMatchingFiles) {
  tree.directory("EEG/SUB");
  tree.directory("EEG/MATCH.ASC");
  tree.directory("EEG/.git");
  tree.file("EEG/b.asc");
  tree.file("EEG/a.asc");
  tree.file("EEG/notes.txt");
  tree.file("EEG/.hidden.asc");
  ASSERT_EQ(0, mkfifo(tree.path("EEG/pipe.asc").c_str(), 0600));
  useTree();
  ASSERT_EQ(0, directoryChange("\\EEG"));
  textSetColour(7);
  textSetBackground(1);
  const TextScreen before = textScreen();

  EXPECT_EQ("", choose("*.ASC", {Key::esc}));

  const TextScreen& shown = TypedKeys::seen.at(0);
  const std::string title = "\xC9\xCD\xCD\xCD" "Data" "\xCD\xCD\xCD\xCD\xCD\xBB";
  EXPECT_EQ(title, screenText(shown, boxRow, boxColumn, 14));
  EXPECT_EQ("\xBA \\EEG       \xBA", screenText(shown, boxRow + 1, boxColumn, 14));
  EXPECT_EQ(frameRow('\xC7', '\xC4', '\xB6'), screenText(shown, boxRow + 2, boxColumn, 14));
  EXPECT_EQ("\xBA   C:       \xBA", screenText(shown, boxRow + 3, boxColumn, 14));
  EXPECT_EQ(frameRow('\xC7', '\xC4', '\xB6'), screenText(shown, boxRow + 4, boxColumn, 14));
  for (int k = 0; k < windowRows; ++k) {
    EXPECT_EQ('\xBA', screenText(shown, listTop + k, boxColumn, 1)[0]);
    EXPECT_EQ('\xBA', screenText(shown, listTop + k, boxColumn + 13, 1)[0]);
  }
  EXPECT_EQ(frameRow('\xC8', '\xCD', '\xBC'), screenText(shown, boxRow + listHeight + 1, boxColumn, 14));
  EXPECT_EQ(frameColours, screenAttribute(shown, boxRow, boxColumn));
  EXPECT_EQ(onCyan, screenAttribute(shown, boxRow + 1, boxColumn + 2));
  EXPECT_EQ(onCyan, screenAttribute(shown, boxRow + 3, boxColumn + 4));

  // ".." first and white, no "."; the matching directory once; no hidden, system or unmatched file.
  EXPECT_EQ((std::vector<std::string>{padded(".."), padded("MATCH.ASC"), padded("SUB"), padded("A.ASC"),
                                      padded("B.ASC"), padded("")}),
            window(shown));
  EXPECT_EQ(highlighted, screenAttribute(shown, listTop, boxColumn + 1));
  EXPECT_EQ(whiteOnCyan, screenAttribute(shown, listTop + 1, boxColumn + 1));
  EXPECT_EQ(onCyan, screenAttribute(shown, listTop + 3, boxColumn + 1));

  // Gone without a trace, in the colours found at entry; the directory is as it was.
  for (int r = boxRow; r <= boxRow + listHeight + 1; ++r)
    for (int c = boxColumn; c < boxColumn + 14; ++c) {
      EXPECT_EQ(' ', textScreen().cells[r - 1][c - 1].character);
      EXPECT_EQ(0x17, textScreen().cells[r - 1][c - 1].attribute);
    }
  EXPECT_EQ(before.cells[boxRow - 1][boxColumn - 2].character, textScreen().cells[boxRow - 1][boxColumn - 2].character);
  EXPECT_EQ(7, textColour());
  EXPECT_EQ(1, textBackground());
  EXPECT_EQ("C:\\EEG", currentDirectoryText());
}

TEST_F(FileChooser, ReturnsTheFullPathAndRestoresTheDirectory) {
  tree.file("A.ASC");
  tree.file("Z.TXT");
  tree.file("EEG/B.ASC");
  tree.file("EEG/SUB/C.ASC");
  useTree();
  using K = std::vector<KeyCode>;
  struct Case {
    const char* start;
    const char* mask;
    K keys;
    const char* result;
    int bells;
  } cases[] = {
      {"\\", "*.*", {Key::down, Key::enter}, "C:\\A.ASC       ", 0},
      {"\\", "*.asc   ", {Key::end, Key::enter}, "C:\\A.ASC       ", 0},
      {"\\", "C:\\EEG\\*.ASC", {Key::end, Key::enter}, "C:\\EEG\\B.ASC       ", 0},
      {"\\EEG", "\\*.ASC", {Key::end, Key::enter}, "C:\\EEG\\B.ASC       ", 0},
      {"\\", "eeg/sub/*.asc", {Key::end, Key::enter}, "C:\\EEG\\SUB\\C.ASC       ", 0},
      {"\\", "*.*", {Key::enter, Key::down, Key::enter, Key::down, Key::enter}, "C:\\EEG\\SUB\\C.ASC       ", 0},
      {"\\EEG", "*.*", {Key::enter, Key::down, Key::enter}, "C:\\A.ASC       ", 0},  // ".." lists the parent from its top
      {"\\", "NOPE\\*.ASC", {Key::end, Key::enter}, "C:\\A.ASC       ", 0},
      {"\\", "Q:*.ASC", {Key::end, Key::enter}, "C:\\A.ASC       ", 1},
      {"\\", "1:*.ASC", {Key::end, Key::enter}, "C:\\A.ASC       ", 1},
      {"\\EEG", "*.*", {Key::down, Key::esc}, "", 0},
      {"\\EEG", "*.*", {Key::up, Key::esc}, "", 0},
      {"\\EEG", "*.*", {Key::f1, Key::left, Key::esc}, "", 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(0, directoryChange(c.start));
    const std::string before = currentDirectoryText();
    EXPECT_EQ(c.result, choose(c.mask, c.keys)) << c.mask;
    EXPECT_EQ(c.bells, TypedKeys::bells) << c.mask;
    EXPECT_EQ(before, currentDirectoryText()) << c.mask;
  }
}

TEST_F(FileChooser, PagesAndScrollsTwentyEntriesInSixRows) {
  auto name = [](int i) {
    char text[8];
    std::snprintf(text, sizeof text, "F%02d.ASC", i);
    return std::string(text);
  };
  for (int i = 0; i < 20; ++i) tree.file(name(i));
  useTree();
  auto entry = [&](int i) { return padded(name(i)); };
  auto shows = [&](int first) {
    std::vector<std::string> names;
    for (int k = 0; k < windowRows; ++k) names.push_back(entry(first + k));
    return names;
  };

  choose("*.ASC", {Key::pageDown, Key::pageDown, Key::pageDown, Key::pageDown, Key::pageUp, Key::home, Key::esc});
  struct Step {
    int firstShown;
    int row;
  } steps[] = {{0, 0}, {6, 0}, {12, 0}, {14, 4}, {14, 5}, {8, 5}, {0, 0}};
  for (std::size_t k = 0; k < std::size(steps); ++k) {
    EXPECT_EQ(shows(steps[k].firstShown), window(TypedKeys::seen.at(k))) << "before key " << k;
    EXPECT_EQ(steps[k].row, highlightedRow(TypedKeys::seen.at(k))) << "before key " << k;
  }
}

TEST_F(FileChooser, EndAndPageDownStayWithinAShortList) {
  for (const char* name : {"A.ASC", "B.ASC", "C.ASC"}) tree.file(name);
  useTree();
  choose("*.*", {Key::end, Key::pageDown, Key::esc});
  for (int k : {1, 2}) {
    EXPECT_EQ((std::vector<std::string>{padded("A.ASC"), padded("B.ASC"), padded("C.ASC"), padded(""), padded(""),
                                        padded("")}),
              window(TypedKeys::seen.at(k)));
    EXPECT_EQ(2, highlightedRow(TypedKeys::seen.at(k)));
  }
}

TEST_F(FileChooser, UpOnTheFirstEntryHandsTheFocusToTheDriveLine) {
  for (const char* name : {"A.ASC", "B.ASC"}) tree.file(name);
  useTree();
  EXPECT_EQ("C:\\B.ASC       ", choose("*.*", {Key::up, Key::down, Key::down, Key::enter}));
  const TextScreen& onDrive = TypedKeys::seen.at(1);
  EXPECT_EQ("C:", screenText(onDrive, boxRow + 3, boxColumn + 4, 2));
  EXPECT_EQ(highlighted, screenAttribute(onDrive, boxRow + 3, boxColumn + 4));
  EXPECT_EQ(-1, highlightedRow(onDrive));
  // Down gives the focus back to entry 0 and moves no further.
  const TextScreen& back = TypedKeys::seen.at(2);
  EXPECT_EQ(onCyan, screenAttribute(back, boxRow + 3, boxColumn + 4));
  EXPECT_EQ(0, highlightedRow(back));
}

TEST_F(FileChooser, AnEmptyListStaysEmptyAndIgnoresTheKeysThatMoveOrChoose) {
  useTree();
  const std::vector<KeyCode> keys = {Key::enter, Key::down, Key::end, Key::pageDown, Key::pageUp, Key::home, Key::up,
                                     Key::esc};
  EXPECT_EQ("", choose("*.ASC", keys));
  for (std::size_t k = 0; k + 1 < keys.size(); ++k) {
    EXPECT_EQ(std::vector<std::string>(windowRows, padded("")), window(TypedKeys::seen.at(k)));
    EXPECT_EQ(-1, highlightedRow(TypedKeys::seen.at(k)));
  }
  EXPECT_EQ(highlighted, screenAttribute(TypedKeys::seen.back(), boxRow + 3, boxColumn + 4));
}

TEST_F(FileChooser, ALongDirectoryNameStaysInsideTheFrame) {
  tree.file("LONGNAME.EXT/A.ASC");
  useTree();
  ASSERT_EQ(0, directoryChange("LONGNAME.EXT"));
  // What the form shows right of the box must survive the chooser.
  textSetPosition(boxRow + 1, boxColumn + 14);
  textWriteChar('#');
  EXPECT_EQ("C:\\LONGNAME.EXT\\A.ASC       ", choose("*.ASC", {Key::down, Key::enter}));
  EXPECT_EQ("\xBA \\LONGNAME.E\xBA", screenText(TypedKeys::seen.at(0), boxRow + 1, boxColumn, 14));
  EXPECT_EQ("#", screenText(textScreen(), boxRow + 1, boxColumn + 14, 1));
}

TEST_F(FileChooser, TheDriveLineOpensTheDriveListAndListsTheNewDrive) {
  tree.file("c/A.ASC");
  tree.file("d/D.ASC");
  {
    WorkingDirectory inside(tree.root / "c");
    ASSERT_EQ(2, dosConfigure("C=" + tree.path("c") + ";D=" + tree.path("d")));
  }
  EXPECT_EQ("D:\\D.ASC       ", choose("*.*", {Key::up, Key::enter, Key::down, Key::enter, Key::enter}));
  const TextScreen& driveList = TypedKeys::seen.at(2);
  EXPECT_EQ("\xC9\xCD\xCD\xBB", screenText(driveList, boxRow, boxColumn - 5, 4));
  EXPECT_EQ("\xBA" "C:\xBA", screenText(driveList, boxRow + 1, boxColumn - 5, 4));
  EXPECT_EQ("\xBA" "D:\xBA", screenText(driveList, boxRow + 2, boxColumn - 5, 4));
  const TextScreen& onD = TypedKeys::seen.at(4);
  EXPECT_EQ("\xBA   D:       \xBA", screenText(onD, boxRow + 3, boxColumn, 14));
  EXPECT_EQ(padded("D.ASC"), window(onD)[0]);
  EXPECT_EQ("     ", screenText(onD, boxRow, boxColumn - 5, 5));  // the drive list is gone
  EXPECT_EQ(3, driveCurrent());
}

using FileChooserDeathTest = FileChooser;

TEST_F(FileChooserDeathTest, AnEmptyMaskEndsTheProgram) {
  useTree();
  // The message goes to standard output; the death test reads standard error.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        std::string result;
        filemenu("", "Data", boxColumn, boxRow, listHeight, result);
      },
      ::testing::ExitedWithCode(0), "\nERROR in function filemenu: no type specified\n");
}

TEST_F(FileChooserDeathTest, AListThatCannotBeAllocatedEndsTheProgram) {
  tree.file("A.ASC");
  useTree();
  EXPECT_EXIT(
      {
        dup2(2, 1);
        fileChooserLimitList(0);
        TypedKeys::start({Key::esc});
        std::string result;
        filemenu("*.*", "Data", boxColumn, boxRow, listHeight, result);
      },
      ::testing::ExitedWithCode(1), "ERROR: Not enough memory for buffer\n\n");
}

// The whole program, headless: the chooser fills the form's file fields, F10 opens what it chose.
class FileChooserProgram : public ::testing::Test {
 protected:
  TempTree tree;

  // C: is tree/disk; the dumps go beside it, where the chooser does not list them.
  void SetUp() override {
    tree.directory("disk/EEG");
    tree.directory("dumps");
    const std::string examples = std::string(VESKAN_SOURCE_DIR) + "/examples/";
    std::filesystem::copy_file(examples + "rest1.asc", tree.path("disk/rest1.asc"));
    std::filesystem::copy_file(examples + "rest2.asc", tree.path("disk/rest2.asc"));
    std::filesystem::copy_file(examples + "1020.loc", tree.path("disk/EEG/1020.loc"));
    std::ofstream(tree.path("disk/EEG/bad.loc")) << "//LAYOUT CHANNELS none\n";
  }

  // Runs from C:\ ; the exit status.
  int run(const std::string& keys) {
    const std::string command = "cd '" + tree.path("disk") + "' && env -u LOCFILE VESKAN_DRIVES='C=" +
                                tree.path("disk") + "' " + VESKAN_BINARY_DIR + "/veskan --ui=headless --dump-dir='" +
                                tree.path("dumps") + "' --keys='" + keys + "' </dev/null >/dev/null 2>&1";
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  // Rows of a text dump, from 1.
  std::vector<std::string> dump(const std::string& name) const {
    std::ifstream in(tree.path("dumps/" + name + ".txt"));
    EXPECT_TRUE(in) << "no dump " << name;
    std::vector<std::string> rows(1);
    for (std::string line; rows.size() <= 25 && std::getline(in, line);) rows.push_back(line);
    rows.resize(26);
    return rows;
  }
};

TEST_F(FileChooserProgram, PicksTheFilesWithF2AndRunsF10OnThem) {
  // Input files 1 and 2 from the root ("*.asc": EEG, REST1.ASC, REST2.ASC), the montage from
  // EEG ("*.loc": EEG at the root, then .., 1020.LOC, BAD.LOC).
  const std::string keys =
      "Enter F2 dump:list Down Enter Down F2 End Enter Down Down F2 Enter Down Enter dump:chosen F10 dump:run Esc";
  EXPECT_EQ(3, run(keys));  // the script ran out: whatever follows the run is not this test's business

  const std::vector<std::string> list = dump("list");
  // The dump is UTF-8: the frame is U+2551 on both sides.
  EXPECT_NE(std::string::npos, list[10].find("\u2551EEG         \u2551")) << list[10];
  EXPECT_NE(std::string::npos, list[11].find("\u2551REST1.ASC   \u2551")) << list[11];
  EXPECT_NE(std::string::npos, list[12].find("\u2551REST2.ASC   \u2551")) << list[12];
  const std::vector<std::string> chosen = dump("chosen");
  EXPECT_EQ("C:\\REST1.ASC       ", chosen[5].substr(31, 19));
  EXPECT_EQ("C:\\REST2.ASC       ", chosen[7].substr(31, 19));
  EXPECT_EQ("C:\\EEG\\1020.LOC    ", chosen[11].substr(31, 19));
  // F10 opened what was chosen: the viewer's graphics screen came up, not a message on the form.
  EXPECT_TRUE(std::filesystem::exists(tree.path("dumps/run.png")));
  EXPECT_FALSE(std::filesystem::exists(tree.path("dumps/run.txt")));
}

TEST_F(FileChooserProgram, TheMontageF10ReadsIsTheOneChosen) {
  // A bad file, not a missing one: the chosen path was opened and read.
  EXPECT_EQ(3, run("Enter Down Down Down F2 Enter End Enter dump:chosen F10 dump:message"));
  EXPECT_EQ("C:\\EEG\\BAD.LOC     ", dump("chosen")[11].substr(31, 19));
  const std::vector<std::string> message = dump("message");
  EXPECT_NE(std::string::npos, message[23].find("ERROR: Montage file bad, press any key...")) << message[23];
}
}  // namespace
