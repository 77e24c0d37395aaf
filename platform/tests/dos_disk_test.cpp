#include "platform/dos_disk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "platform/disk.h"
#include "platform/frontend.h"
#include "testsupport/dos_fixture.h"

namespace {
// C: holds a small tree with every kind of name and entry the services treat apart.
class DosDisk : public ::testing::Test {
 protected:
  TempTree tree;

  void SetUp() override {
    tree.file("A.ASC");
    tree.file("b.asc");
    tree.file("readme.txt");
    tree.file(".hidden.asc");
    tree.file("Long Name File.asc");
    tree.directory("test [test]");
    tree.directory("EEG.ASC");  // a directory whose name matches "*.ASC"
    tree.file("EEG/DATA/x.asc");
    tree.directory("EEG/.git");
    ASSERT_EQ(0, mkfifo(tree.path("pipe").c_str(), 0600));
    WorkingDirectory inside(tree.root);
    ASSERT_EQ(1, dosConfigure("C=" + tree.path()));
  }

  std::vector<std::string> search(const std::string& pattern, int attributes) {
    std::vector<std::string> names;
    DosFindRecord record;
    for (int found = searchFirstEntry(pattern, attributes, record); found == 0; found = searchNextEntry(record))
      names.push_back(record.name);
    return names;
  }

  // The content of the file a name opens, or "-" when it opens none.
  static std::string opened(const std::string& name) {
    std::FILE* file = fileOpenRead(name);
    if (!file) return "-";
    char buffer[256] = {};
    const std::size_t length = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    return std::string(buffer, length);
  }
};

TEST_F(DosDisk, SearchesListInNameOrderAndHonourTheAttributeMask) {
  using V = std::vector<std::string>;
  EXPECT_EQ((V{"A.ASC", "B.ASC", "EEG", "EEG.ASC", "LONGNA~1.ASC", "README.TXT", "TEST_T~1"}), search("*.*", 0x10));
  EXPECT_EQ((V{"A.ASC", "B.ASC", "LONGNA~1.ASC", "README.TXT"}), search("*.*", 0x01));
  EXPECT_EQ((V{"A.ASC", "B.ASC", "LONGNA~1.ASC"}), search("*.asc", 0x00));
  EXPECT_EQ((V{"A.ASC", "B.ASC", "EEG", "EEG.ASC", "HIDDEN~1.ASC", "LONGNA~1.ASC", "PIPE", "README.TXT",
               "TEST_T~1"}),
            search("*.*", 0x16));
  EXPECT_EQ((V{"LONGNA~1.ASC"}), search("long name file.asc", 0x00));  // the real name finds its alias

  ASSERT_EQ(0, directoryChange("EEG"));
  EXPECT_EQ((V{".", "..", "DATA"}), search("*.*", 0x10));
  EXPECT_EQ((V{".", "..", "DATA", "GIT~1"}), search("*.*", 0x12));
  EXPECT_EQ((V{}), search("*.*", 0x00));
  EXPECT_EQ((V{"X.ASC"}), search("DATA\\*.*", 0x00));
  EXPECT_EQ((V{}), search("NOWHERE\\*.*", 0x10));
}

TEST_F(DosDisk, AttributesFollowTheKindOfHostEntry) {
  struct Case {
    const char* name;
    int attributes;
  } cases[] = {
      {"A.ASC", 0x20},  {"EEG.ASC", 0x10}, {".", 0x10},   {"..", 0x10},      {".hidden.asc", 0x22},
      {"PIPE", 0x04},   {"TEST_T~1", 0x10}, {"\\", 0x10}, {"EEG\\DATA", 0x10}, {"c:/eeg/data/X.ASC", 0x20},
      {"NOPE", -2},     {"NOPE\\X", -3},   {"Q:X", -15},
  };
  for (const Case& c : cases) EXPECT_EQ(c.attributes, entryAttributes(c.name)) << c.name;

  tree.file("locked.asc");
  chmod(tree.path("locked.asc").c_str(), 0444);
  if (geteuid() != 0) {  // root may write anything
    EXPECT_EQ(0x21, entryAttributes("LOCKED.ASC"));
  }
}

TEST_F(DosDisk, DirectoryChangesAcceptAliasesRealNamesAndEitherSeparator) {
  struct Case {
    const char* path;
    int result;
    const char* after;
  } cases[] = {
      {"EEG", 0, "C:\\EEG"},
      {"data", 0, "C:\\EEG\\DATA"},
      {"..", 0, "C:\\EEG"},
      {"\\", 0, "C:\\"},
      {"TEST_T~1", 0, "C:\\TEST_T~1"},
      {"\\test [test]", 0, "C:\\TEST_T~1"},
      {"/eeg/data", 0, "C:\\EEG\\DATA"},
      {"C:\\EEG      ", 0, "C:\\EEG"},
      {"..\\..\\..\\..", 0, "C:\\"},  // climbing past the root stays there
      {"eeg\\.\\DATA\\..\\DATA", 0, "C:\\EEG\\DATA"},
      {"NOPE", 3, "C:\\EEG\\DATA"},
      {"\\A.ASC", 3, "C:\\EEG\\DATA"},  // a file is no directory
      {"Q:\\", 15, "C:\\EEG\\DATA"},
      {"", 3, "C:\\EEG\\DATA"},
  };
  ASSERT_EQ("C:\\", currentDirectoryText());
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, directoryChange(c.path)) << c.path;
    EXPECT_EQ(c.after, currentDirectoryText()) << c.path;
  }
}

TEST_F(DosDisk, FilesOpenByEveryNameTheUserOrTheChooserGives) {
  ASSERT_EQ(0, directoryChange("\\EEG\\DATA"));
  struct Case {
    const char* name;
    const char* content;
  } cases[] = {
      {"C:\\A.ASC       ", "A.ASC"},          // as the chooser returns it
      {"c:/a.asc", "A.ASC"},
      {"X.ASC", "EEG/DATA/x.asc"},
      {"x.asc", "EEG/DATA/x.asc"},
      {"..\\..\\A.ASC", "A.ASC"},
      {"..\\..\\..\\..\\b.asc", "b.asc"},
      {"\\EEG\\DATA\\X.ASC", "EEG/DATA/x.asc"},
      {"C:\\LONGNA~1.ASC", "Long Name File.asc"},
      {"C:\\Long Name File.asc", "Long Name File.asc"},
      {"C:\\EEG.ASC", "-"},  // a directory
      {"C:\\NOPE.ASC", "-"},
      {"D:\\A.ASC", "-"},    // no such drive
      {"", "-"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.content, opened(c.name)) << c.name;
}

TEST_F(DosDisk, OnlyRegularFilesOpen) {
  // A pipe would block the open until some writer came; a device would read forever or nothing.
  ASSERT_EQ(2, dosConfigure("C=" + tree.path() + ";D=/dev"));
  for (const char* name : {"D:\\NULL", "D:\\ZERO", "C:\\PIPE"}) EXPECT_EQ("-", opened(name)) << name;
}

TEST_F(DosDisk, NamesEqualButForCaseGetDistinctAliases) {
  tree.file("case/data.asc");
  tree.file("case/DATA.ASC");
  ASSERT_EQ(0, directoryChange("CASE"));
  EXPECT_EQ((std::vector<std::string>{"DATA.ASC", "DATA~1.ASC"}), search("*.*", 0));
  EXPECT_EQ("case/DATA.ASC", opened("DATA.ASC"));
  EXPECT_EQ("case/data.asc", opened("data.asc"));
  EXPECT_EQ("case/data.asc", opened("DATA~1.ASC"));
}

TEST_F(DosDisk, AnAliasKeepsNamingItsFileWhenTheDirectoryChanges) {
  EXPECT_EQ("Long Name File.asc", opened("C:\\LONGNA~1.ASC"));
  // Named afresh, the newcomer would sort first and take ~1 from the file chosen before.
  tree.file("Long Name Alpha.asc");
  EXPECT_EQ("Long Name File.asc", opened("C:\\LONGNA~1.ASC"));
  EXPECT_EQ("Long Name Alpha.asc", opened("C:\\LONGNA~2.ASC"));
}

TEST_F(DosDisk, DrivesStartWhereTheWorkingDirectoryIs) {
  tree.directory("mnt");
  const std::string drives = "C=" + tree.path() + ";e=" + tree.path("EEG") + ";H=" + tree.path("mnt");
  {
    WorkingDirectory inside(tree.root / "EEG" / "DATA");
    ASSERT_EQ(3, dosConfigure(drives));
    EXPECT_EQ(5, driveCurrent());  // the longest mapping holding it
    EXPECT_EQ("E:\\DATA", currentDirectoryText());
    EXPECT_EQ("C:\\", currentDirectoryText(3));
    EXPECT_EQ(8, driveSelect(4));  // D: is not mapped: nothing changes
    EXPECT_EQ(5, driveCurrent());
    EXPECT_EQ(8, driveSelect(3));
    EXPECT_EQ(3, driveCurrent());
    EXPECT_EQ("EEG/DATA/x.asc", opened("E:X.ASC"));  // E: kept its own directory
  }
  {
    WorkingDirectory outside("/");
    ASSERT_EQ(2, dosConfigure("B=" + tree.path("missing") + ";D=" + tree.path("EEG")));
    EXPECT_EQ(4, driveCurrent());  // nothing holds it: the first drive that can be read, at its root
    EXPECT_EQ("D:\\", currentDirectoryText());
    EXPECT_EQ(5, driveSelect(4));
  }
  {
    // Without a table C: is the host's root, and the working directory is found on it.
    tree.file("test [test]/inside.asc");
    WorkingDirectory inside(tree.root / "test [test]");
    ASSERT_EQ(1, dosConfigure(""));
    EXPECT_EQ("/", dosDriveRoot(3));
    EXPECT_EQ(3, driveCurrent());
    EXPECT_TRUE(currentDirectoryText().ends_with("\\TEST_T~1")) << currentDirectoryText();
    EXPECT_EQ("test [test]/inside.asc", opened("INSIDE.ASC"));
    EXPECT_EQ("test [test]/inside.asc", opened(currentDirectoryText() + "\\inside.asc"));
  }
}

int criticalCalls = 0;
int criticalDrive = 0;
CriticalAnswer failingHandler(int drive) {
  ++criticalCalls;
  criticalDrive = drive;
  return CriticalAnswer::fail;
}
CriticalAnswer abortingHandler(int) { return CriticalAnswer::abort; }

TEST_F(DosDisk, ADriveWithoutItsDirectoryRaisesTheCriticalError) {
  ASSERT_EQ(2, dosConfigure("C=" + tree.path() + ";D=" + tree.path("missing")));
  ASSERT_EQ(5, driveSelect(4));
  ASSERT_EQ(4, driveCurrent());  // selecting reads nothing, as with an empty floppy drive
  DosFindRecord record;
  EXPECT_EQ(83, searchFirstEntry("*.*", 0x08, record));  // no handler yet: the operation fails

  setCriticalErrorHandler(failingHandler);
  criticalCalls = 0;
  EXPECT_EQ(83, searchFirstEntry("*.*", 0x08, record));
  EXPECT_EQ(83, directoryChange("\\"));
  EXPECT_EQ(-83, entryAttributes("X"));
  EXPECT_EQ(nullptr, fileOpenRead("D:\\X.ASC"));
  EXPECT_EQ(4, criticalCalls);
  EXPECT_EQ(4, criticalDrive);

  criticalCalls = 0;
  driveSelect(3);
  EXPECT_EQ(18, searchFirstEntry("*.*", 0x08, record));  // a readable drive has no label, and no error
  EXPECT_EQ(0, criticalCalls);
}

using DosDiskDeathTest = DosDisk;

// A front end that says when it gives the terminal back.
void restoreScreen() { std::fputs("screen restored\n", stderr); }
void noFrontEndWork() {}
bool anyMode(int) { return true; }
const FrontEnd restoringFrontEnd{"restoring", noFrontEndWork, noFrontEndWork, noFrontEndWork,
                                 noFrontEndWork, anyMode,        restoreScreen};

TEST_F(DosDiskDeathTest, AnAbortingHandlerEndsTheProgramNamingTheDrive) {
  ASSERT_EQ(2, dosConfigure("C=" + tree.path() + ";D=" + tree.path("missing")));
  setCriticalErrorHandler(abortingHandler);
  // The message must come after the screen is given back, or the terminal's own
  // screen would hide it.
  EXPECT_EXIT(
      {
        frontEndInstall(&restoringFrontEnd);
        fileOpenRead("D:\\X.ASC");
      },
      ::testing::ExitedWithCode(1), "screen restored\n.*drive D:");
}
}  // namespace
