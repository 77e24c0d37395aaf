// The file chooser when the disk changes under it: the directory a drive is
// mapped to, or the directory being listed, is removed or renamed while the
// user looks at the list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "forms/drive_list.h"
#include "forms/file_chooser.h"
#include "forms/tests/file_chooser_fixture.h"

namespace {
constexpr int highlighted = 0x4F;

namespace fs = std::filesystem;

class DriveGone : public ::testing::Test {
 protected:
  TempTree tree;

  void SetUp() override { makeTree(); }
  // C: holds C.ASC; D: holds SUB (with DEEP and X.ASC), A.ASC and B.ASC.
  void makeTree() {
    textScreenReset();
    std::error_code ec;
    fs::remove_all(tree.root / "d", ec);
    fs::remove_all(tree.root / "d-renamed", ec);
    tree.file("c/C.ASC");
    tree.file("d/A.ASC");
    tree.file("d/B.ASC");
    tree.file("d/SUB/X.ASC");
    tree.directory("d/SUB/DEEP");
  }
  void TearDown() override { TypedKeys::stop(); }

  // The program stands on D: in `directory`.
  void standOnD(const std::string& directory = "") {
    WorkingDirectory inside(tree.root / "d" / directory);
    ASSERT_EQ(2, dosConfigure("C=" + tree.path("c") + ";D=" + tree.path("d")));
    ASSERT_EQ(4, driveCurrent());
  }

  std::string choose(std::string_view mask, std::vector<KeyCode> keys,
                     std::map<std::size_t, std::function<void()>> actions) {
    return chooseWithKeys(mask, std::move(keys), std::move(actions));
  }

  // The names in the list window without their trailing blanks.
  static std::vector<std::string> window(const TextScreen& screen) {
    std::vector<std::string> names = listWindow(screen);
    for (std::string& name : names) name.erase(name.find_last_not_of(' ') + 1);
    return names;
  }
  static bool boxGone(const TextScreen& screen) {
    for (int k = 0; k <= listHeight + 1; ++k)
      if (screenText(screen, boxRow + k, boxColumn - 5, 19) != std::string(19, ' ')) return false;
    return true;
  }
};

const std::vector<std::string> emptyWindow(windowRows, "");

// Before any probe a drive that cannot be read just fails each operation: the
// list comes up empty, the drive list answers with its bell, another drive can
// be picked, and Esc leaves with the drive the chooser was called on.
TEST_F(DriveGone, TheMappedDirectoryGoesAndTheUserStillGetsOut) {
  struct Way {
    const char* what;
    std::function<void()> takeAway;
  };
  const Way ways[] = {
      {"removed", [this] { fs::remove_all(tree.root / "d"); }},
      {"renamed", [this] { fs::rename(tree.root / "d", tree.root / "d-renamed"); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    makeTree();
    standOnD();
    const std::vector<KeyCode> keys = {
        Key::down,   // 0: moves over what is still shown
        Key::up,     // 1
        Key::enter,  // 2: on SUB, which has gone with its drive: an empty list
        Key::enter,  // 3: nothing to choose
        Key::up,     // 4: the drive line
        Key::enter,  // 5: the drive list, on D:
        Key::enter,  // 6: D: cannot be read: bell, the list stays
        Key::up,     // 7: C:
        Key::enter,  // 8: C: is listed
        Key::esc,    // 9
    };
    EXPECT_EQ("", choose("*.ASC", keys, {{0, way.takeAway}}));
    const std::vector<TextScreen>& seen = TypedKeys::seen;
    EXPECT_EQ((std::vector<std::string>{"SUB", "A.ASC", "B.ASC", "", "", ""}), window(seen.at(0)));
    EXPECT_EQ(emptyWindow, window(seen.at(3)));
    EXPECT_EQ("D:", screenText(seen.at(3), boxRow + 3, boxColumn + 4, 2));
    EXPECT_EQ(highlighted, screenAttribute(seen.at(5), boxRow + 3, boxColumn + 4));
    EXPECT_EQ("D:", screenText(seen.at(7), boxRow + 2, boxColumn - 4, 2));
    EXPECT_EQ(highlighted, screenAttribute(seen.at(7), boxRow + 2, boxColumn - 4));
    EXPECT_EQ(1, TypedKeys::bells);
    EXPECT_EQ((std::vector<std::string>{"C.ASC", "", "", "", "", ""}), window(seen.at(9)));
    EXPECT_EQ("C:", screenText(seen.at(9), boxRow + 3, boxColumn + 4, 2));
    // Back where it was called, box and drive list gone.
    EXPECT_EQ(4, driveCurrent());
    EXPECT_TRUE(boxGone(textScreen()));
  }
}

// Once a probe has run, a drive that cannot be read ends the program (as the
// drive probe documents) when the chooser goes on using it; leaving the chooser
// is no such use: going back to a place that has gone must not end it.
TEST_F(DriveGone, AfterAProbeLeavingStillWorksWhenTheCallersDriveHasGone) {
  struct Case {
    const char* what;
    std::vector<KeyCode> keys;
    std::string result;
  };
  const Case cases[] = {
      {"cancelled", {Key::esc}, ""},
      {"chosen", {Key::enter}, "C:\\C.ASC       "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    makeTree();
    standOnD();
    ASSERT_EQ(DriveProbe::readable, probeDrive(3));
    ASSERT_EQ(abortOnCriticalError, criticalErrorHandler());
    EXPECT_EQ(c.result, choose("C:\\*.ASC", c.keys, {{0, [this] { fs::remove_all(tree.root / "d"); }}}));
    EXPECT_EQ(4, driveCurrent());
    EXPECT_TRUE(boxGone(textScreen()));
  }
}

using DriveGoneDeathTest = DriveGone;

TEST_F(DriveGoneDeathTest, AfterAProbeListingADriveThatHasGoneEndsTheProgram) {
  {
    WorkingDirectory inside(tree.root / "c");
    ASSERT_EQ(2, dosConfigure("C=" + tree.path("c") + ";D=" + tree.path("d")));
  }
  EXPECT_EXIT(
      {
        // Enter on SUB in D:\, whose directory has gone meanwhile.
        choose("D:\\*.ASC", {Key::enter}, {{0, [this] { fs::remove_all(tree.root / "d"); }}});
      },
      ::testing::ExitedWithCode(1), "veskan: drive D: cannot be read .* program aborted");
}

// The directory being listed goes, the drive stays: the way up still works,
// a subdirectory that went with it gives an empty list, and Esc leaves.
TEST_F(DriveGone, TheListedDirectoryGoesButItsDriveStays) {
  standOnD("SUB");
  // "..", DEEP, X.ASC
  EXPECT_EQ("", choose("*.ASC", {Key::down, Key::enter, Key::up, Key::down, Key::esc},
                       {{0, [this] { fs::remove_all(tree.root / "d" / "SUB"); }}}));
  EXPECT_EQ((std::vector<std::string>{"..", "DEEP", "X.ASC", "", "", ""}), window(TypedKeys::seen.at(0)));
  EXPECT_EQ(emptyWindow, window(TypedKeys::seen.at(2)));
  EXPECT_TRUE(boxGone(textScreen()));

  makeTree();
  fs::remove_all(tree.root / "d" / "SUB" / "DEEP");
  standOnD("SUB");
  EXPECT_EQ("", choose("*.ASC", {Key::enter, Key::esc}, {{0, [this] { fs::remove_all(tree.root / "d" / "SUB"); }}}));
  EXPECT_EQ((std::vector<std::string>{"A.ASC", "B.ASC", "", "", "", ""}), window(TypedKeys::seen.at(1)));
  EXPECT_EQ("\\", screenText(TypedKeys::seen.at(1), boxRow + 1, boxColumn + 2, 1));
  EXPECT_EQ(" ", screenText(TypedKeys::seen.at(1), boxRow + 1, boxColumn + 3, 1));
}

}  // namespace
