/*
 * Checks the montage reader by feeding it small layouts written to temporary files and comparing
 * the result code, the filled record and the text of the cause. The fixture turns a string into a
 * numbered file in a directory of its own, passes that file's name to readMontage and removes the
 * directory after the test. Some tests pass one Montage through several reads on purpose, because
 * counts and grid carry over from one read to the next while the reference starts again at -1. The
 * order of the reads within such a test therefore matters. The used-channel list is also tested
 * directly, without a file.
 */
#include "montage/montage_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <utility>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Google Test builds a new fixture object for each test, so the file numbers start again at 1 each
// time and no file of one test is seen by the next.
class MontageFile : public ::testing::Test {
 protected:
  // The process number in the name keeps test programs that run at the same time out of each
  // other's directory. Tests within one process can share the name because they run one after the
  // other and each removes the directory at its end.
  void SetUp() override {
    directory_ = fs::temp_directory_path() / ("veskan_montage_" + std::to_string(::getpid()));
    fs::create_directories(directory_);
  }
  // Symbolic links in the directory are removed as links; remove_all does not follow them.
  void TearDown() override { fs::remove_all(directory_); }

  // Each call takes a new number, so files written earlier in the same test stay as they were. The
  // stream is a temporary that is destroyed at the end of its statement, which flushes and closes
  // the file before the caller gets the name. Binary mode keeps line ends and length exactly as
  // given.
  std::string write(const std::string& text) {
    const fs::path path = directory_ / std::to_string(++count_);
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  // The montage is handed on without being cleared, so a test can see what one read leaves for the
  // next. The system error and the cause are dropped here; tests that need them call readMontage
  // themselves.
  MontageRead read(const std::string& text, Montage& montage) {
    int systemError = 0;
    std::string cause;
    return readMontage(write(text), montage, systemError, cause);
  }
  // Starts from a fresh Montage, so the result depends on the text alone and not on an earlier
  // read.
  MontageRead read(const std::string& text) {
    Montage montage;
    return read(text, montage);
  }

 private:
  fs::path directory_;
  int count_ = 0;
};

TEST_F(MontageFile, SmallestGoodFile) {
  Montage m;
  // There is no ELECTRODES and no REFERENCE, so the electrode count must follow the 2 channels and
  // the reference must be -1. Nodes count from 0 row by row, which makes #3 the last node of a 2 x
  // 2 grid.
  ASSERT_EQ(read("//LAYOUT CHANNELS 2 FORMAT 2 x 2 ASSIGN #0 #3", m), MontageRead::ok);
  EXPECT_EQ(m.channelCount, 2);
  EXPECT_EQ(m.electrodeCount, 2);
  EXPECT_EQ(m.referenceCell, -1);
  EXPECT_EQ(m.gridColumns, 2);
  EXPECT_EQ(m.gridRows, 2);
  EXPECT_EQ(m.assignment, (ChannelAssignment{0, 3}));
}

TEST_F(MontageFile, WorkedExampleWithCommentsReferenceAndExclusion) {
  Montage m;
  // The "CHANNELS 9" stands before //LAYOUT and must not count. Tabs and line ends separate words
  // just as blanks do. "I" is stored as -1, so the third channel stays in the assignment but is
  // missing from usedChannels.
  ASSERT_EQ(read("some CHANNELS 9 comment words\n//LAYOUT\nCHANNELS 3 ELECTRODES 4\tREFERENCE #4\n"
                 "FORMAT 3 by 3\nASSIGN #1 #3 I\n",
                 m),
            MontageRead::ok);
  EXPECT_EQ(m.channelCount, 3);
  EXPECT_EQ(m.electrodeCount, 4);
  EXPECT_EQ(m.referenceCell, 4);
  EXPECT_EQ(m.gridColumns, 3);
  EXPECT_EQ(m.gridRows, 3);
  EXPECT_EQ(m.assignment, (ChannelAssignment{1, 3, -1}));
  EXPECT_EQ(m.usedChannels, (std::vector<int>{0, 1}));
}

// The used channels never reach past the channel count or the assignment,
// whichever ends first, so that every user may index a map with them.
TEST(MontageUsedChannels, OnlyChannelsBothCountAndAssignmentHold) {
  // With count 4 and {0, -1, 5, -3} the negative entries drop out, leaving channels 0 and 2. Count
  // 2 cuts a list of three, count 5 stops at the end of a list of two, and a count of zero or less
  // gives an empty list.
  struct Case {
    int channelCount;
    ChannelAssignment assignment;
    std::vector<int> used;
  } cases[] = {
      {4, {0, -1, 5, -3}, {0, 2}}, {2, {7, 8, 9}, {0, 1}}, {5, {-1, 2}, {1}}, {0, {1, 2}, {}}, {-3, {1}, {}},
  };
  for (const Case& c : cases) {
    Montage m;
    m.channelCount = static_cast<std::int16_t>(c.channelCount);
    m.assignment = c.assignment;
    // A leftover entry shows that the list is replaced and not appended to.
    m.usedChannels = {99};
    montageFindUsedChannels(m);
    EXPECT_EQ(m.usedChannels, c.used) << "channel count " << c.channelCount;
  }
}

TEST_F(MontageFile, ResultsOfWholeFiles) {
  // Gives nodes 0 to 24. The blanks at both ends let it be pasted between other keywords without
  // running into them.
  const std::string grid = " FORMAT 5 x 5 ";
  struct Case {
    const char* what;
    std::string text;
    MontageRead result;
  };
  // Two cases turn on when things are checked. In "ASSIGN #99 ASSIGN #4" the 99 is outside the 5 x
  // 5 grid, yet the file is good, because nodes are compared with the grid after the last list has
  // replaced the first. In "FORMAT 3 ASSIGN 3 ASSIGN #8" the first ASSIGN is the skipped middle
  // word, and #8 is the last node of the 3 x 3 grid.
  const Case cases[] = {
      {"keywords in small letters", "//layout channels 2 format 2 x 2 assign #0 #1", MontageRead::ok},
      {"an exclusion must begin with a capital I", "//LAYOUT CHANNELS 2" + grid + "ASSIGN #0 ignore", MontageRead::bad},
      {"I, Ignore and I7 exclude", "//LAYOUT CHANNELS 4" + grid + "ASSIGN #0 I Ignore I7", MontageRead::ok},
      {"19 channels, 20 electrodes, no reference",
       "//LAYOUT CHANNELS 19 ELECTRODES 20" + grid + "ASSIGN" + std::string(19 * 3, ' ').replace(1, 2, "#1"),
       MontageRead::bad},
      {"an empty file", "", MontageRead::bad},
      {"no //LAYOUT", "CHANNELS 2" + grid + "ASSIGN #0 #1", MontageRead::bad},
      {"keywords before //LAYOUT have no effect", "CHANNELS 2 FORMAT 2 x 2 ASSIGN #0 #1 //LAYOUT", MontageRead::bad},
      {"ASSIGN before CHANNELS", "//LAYOUT ASSIGN #0 #1 CHANNELS 2" + grid, MontageRead::bad},
      {"the file ends inside ASSIGN", "//LAYOUT CHANNELS 3" + grid + "ASSIGN #0 #1", MontageRead::bad},
      {"FORMAT missing", "//LAYOUT CHANNELS 2 ASSIGN #0 #1", MontageRead::bad},
      {"a word of ASSIGN neither # nor I", "//LAYOUT CHANNELS 2" + grid + "ASSIGN #0 X", MontageRead::bad},
      {"the middle word of FORMAT is any word", "//LAYOUT CHANNELS 1 FORMAT 3 ASSIGN 3 ASSIGN #8", MontageRead::ok},
      {"a second ASSIGN reads a new list", "//LAYOUT CHANNELS 1 ASSIGN #99 ASSIGN #4" + grid, MontageRead::ok},
      {"a word longer than 49 characters is one word",
       "//LAYOUT CHANNELS 1" + grid + "ASSIGN I" + std::string(80, 'x') + " #3", MontageRead::bad},
      {"a long word before //LAYOUT", std::string(300, 'q') + " //LAYOUT CHANNELS 1" + grid + "ASSIGN #0",
       MontageRead::ok},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.text), c.result) << c.what;
}

// A file beyond the bound is refused before it is read: a sparse one of
// 2 GiB in well under a second, a good layout at its start nonetheless.
// One just at the bound is read.
TEST_F(MontageFile, AFileLongerThanAnyMontageIsRefusedUnread) {
  const std::string layout = "//LAYOUT CHANNELS 2 FORMAT 2 x 2 ASSIGN #0 #1\n";
  // The first element spells out std::pair because the loop takes its element type from it; the
  // braced ones after it convert to that type. The sizes are 2 GiB, one byte over 8 MiB, and
  // exactly 8 MiB.
  for (const auto& [size, result] : {std::pair{2LL << 30, MontageRead::bad}, {montageFileMaxBytes + 1, MontageRead::bad},
                                    {montageFileMaxBytes, MontageRead::ok}}) {
    const std::string name = write(layout);
    // Growing a file this way fills it with null bytes, so at the bound the good layout is
    // followed by almost 8 MiB of them and must still be read as ok.
    fs::resize_file(name, std::uintmax_t(size));
    Montage m;
    std::string cause;
    int systemError = 0;
    // The time limit is applied to the refused sizes alone, since the file at the bound really is
    // read.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(readMontage(name, m, systemError, cause), result) << size;
    if (result == MontageRead::bad) {
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << size;
      EXPECT_EQ(cause, "the file is longer than 8 MiB, more than any montage");
    }
    fs::remove(name);
  }
}

TEST_F(MontageFile, AMissingFileCannotBeRead) {
  Montage m;
  // A value other than the default shows that the reference is reset even when the file cannot be
  // opened. Likewise the -1 in systemError shows that the 0 is really written.
  m.referenceCell = 7;
  int systemError = -1;
  std::string cause;
  EXPECT_EQ(readMontage("/nonexistent/veskan/montage.loc", m, systemError, cause), MontageRead::cannotOpen);
  EXPECT_EQ(m.referenceCell, -1);
  // No such name is found before the system is asked, and a directory is no
  // file to read: neither has a system error to tell.  A name the system
  // cannot open has its own.
  EXPECT_EQ(systemError, 0);
  // VESKAN_SOURCE_DIR has to expand to a string literal, because it is joined to the path by
  // placing the two side by side.
  EXPECT_EQ(readMontage(VESKAN_SOURCE_DIR "/examples", m, systemError, cause), MontageRead::cannotOpen);
  EXPECT_EQ(systemError, 0);
  // The empty file only supplies an unused name next to it. The link's target is relative to the
  // link's own directory, where nothing is called "no-such-target", so the link exists but opening
  // it fails with ENOENT.
  const std::string dangling = write("") + ".loc";
  fs::create_symlink("no-such-target", dangling);
  EXPECT_EQ(readMontage(dangling, m, systemError, cause), MontageRead::cannotOpen);
  EXPECT_EQ(systemError, ENOENT);
}

TEST_F(MontageFile, TheReaderStopsOnceTheThreeRequiredKeywordsAreRead) {
  Montage m;
  // With the reference read, 20 electrodes fit 19 channels...
  std::string assign = " ASSIGN";
  // Nodes #0 to #18 leave #24, the last node of the 5 x 5 grid, free for the reference. The
  // reference accounts for the twentieth electrode; without it, 20 electrodes are too many for 19
  // channels.
  for (int i = 0; i < 19; ++i) assign += " #" + std::to_string(i);
  EXPECT_EQ(read("//LAYOUT CHANNELS 19 ELECTRODES 20 REFERENCE #24 FORMAT 5 x 5" + assign, m), MontageRead::ok);
  EXPECT_EQ(m.referenceCell, 24);
  // ...but a reference behind the stopping point is never read.
  EXPECT_EQ(read("//LAYOUT CHANNELS 19 ELECTRODES 20 FORMAT 5 x 5" + assign + " REFERENCE #24", m), MontageRead::bad);
  // The 24 of the previous read into the same record must be gone.
  EXPECT_EQ(m.referenceCell, -1);
  EXPECT_EQ(read("//LAYOUT CHANNELS 2 FORMAT 2 x 2 ASSIGN #0 #1 ELECTRODES 7", m), MontageRead::ok);
  EXPECT_EQ(m.electrodeCount, 2);
  EXPECT_EQ(read("//LAYOUT CHANNELS 2 FORMAT 2 x 2 ASSIGN #0 #1 garbage ASSIGN", m), MontageRead::ok);
}

TEST_F(MontageFile, ElectrodeCountFollowsChannelsOnlyWithoutItsOwnKeyword) {
  Montage m;
  // Fewer electrodes than channels is accepted, so the 1 can stand and shows that CHANNELS 3 did
  // not overwrite it.
  ASSERT_EQ(read("//LAYOUT ELECTRODES 1 CHANNELS 3 FORMAT 2 x 2 ASSIGN #0 #1 #2", m), MontageRead::ok);
  EXPECT_EQ(m.electrodeCount, 1) << "ELECTRODES before CHANNELS keeps its value";
  ASSERT_EQ(read("//LAYOUT CHANNELS 3 ELECTRODES 2 FORMAT 2 x 2 ASSIGN #0 #1 #2", m), MontageRead::ok);
  EXPECT_EQ(m.electrodeCount, 2) << "ELECTRODES after CHANNELS replaces the copy";
}

TEST_F(MontageFile, NodeNumbersOfAssignAndReference) {
  Montage m;
  // A node number takes the digits after the first character and stops at the first other one: "#"
  // gives 0 and "#12x" gives 12. Negative numbers are stored as they are, so -5 stays -5 and is
  // not turned into -1.
  ASSERT_EQ(read("//LAYOUT CHANNELS 5 FORMAT 4 x 4 ASSIGN # #12x #-1 #+7 #-5 REFERENCE x3", m), MontageRead::ok);
  EXPECT_EQ(m.assignment, (ChannelAssignment{0, 12, -1, 7, -5}));
  EXPECT_EQ(m.referenceCell, -1) << "REFERENCE after the stopping point";
  // Node numbers are decimal even with leading zeros: #00015 is 15, the last node of a 4 x 4 grid,
  // where an octal reading would give 13. The numbers of FORMAT do follow the prefix.
  ASSERT_EQ(read("//LAYOUT REFERENCE x3 CHANNELS 1 FORMAT 4 x 4 ASSIGN #00015", m), MontageRead::ok);
  EXPECT_EQ(m.referenceCell, 3) << "the first character of the word is skipped, whatever it is";
  EXPECT_EQ(m.assignment, (ChannelAssignment{15}));
}

TEST_F(MontageFile, IntegersAreReadAsPercentI) {
  struct Case {
    const char* text;
    int columns;
  };
  // "12abc 2": the number ends at the letters, which are the skipped word.
  const Case cases[] = {{"3 by 2", 3},    {"+3 by 2", 3},    {"010 by 2", 8},
                        {"0x0A by 2", 10}, {"0X10 by 2", 16}, {"12abc 2", 12}};
  for (const Case& c : cases) {
    Montage m;
    ASSERT_EQ(read(std::string("//LAYOUT CHANNELS 1 FORMAT ") + c.text + " ASSIGN #0", m), MontageRead::ok) << c.text;
    EXPECT_EQ(m.gridColumns, c.columns) << c.text;
    EXPECT_EQ(m.gridRows, 2) << c.text;
  }
}

TEST_F(MontageFile, AKeywordWithoutANumberKeepsTheOldValueAndCountsAsRead) {
  // One record goes through all the reads below, and each expects what the earlier ones left in
  // it, so they cannot be reordered or given a fresh Montage.
  Montage m;
  ASSERT_EQ(read("//LAYOUT CHANNELS 2 FORMAT 2 x 2 ASSIGN #0 #1", m), MontageRead::ok);
  // CHANNELS without a number keeps 2 from the last read; the word "ASSIGN"
  // after it is then read as the keyword.
  ASSERT_EQ(read("//LAYOUT FORMAT 3 x 3 CHANNELS ASSIGN #8 I", m), MontageRead::ok);
  EXPECT_EQ(m.channelCount, 2);
  EXPECT_EQ(m.assignment, (ChannelAssignment{8, -1}));
  // FORMAT whose first number is missing reads neither: the grid stays 3 x 3.
  ASSERT_EQ(read("//LAYOUT CHANNELS 1 FORMAT x 7 ASSIGN #0", m), MontageRead::ok);
  EXPECT_EQ(m.gridColumns, 3);
  EXPECT_EQ(m.gridRows, 3);
  // A sign with no digits after it is given back: "-" and "ASSIGN" stay words.
  ASSERT_EQ(read("//LAYOUT CHANNELS 1 FORMAT 4 by - ASSIGN #0", m), MontageRead::ok);
  EXPECT_EQ(m.gridColumns, 4);
  EXPECT_EQ(m.gridRows, 3);
  // "0x" without a hexadecimal digit is the number 0 and a word "xyz".
  EXPECT_EQ(read("//LAYOUT CHANNELS 1 FORMAT 4 by 0xyz ASSIGN #0", m), MontageRead::bad) << "0 rows";
}

TEST_F(MontageFile, MontagesTheRestOfTheProgramCannotUseAreBad) {
  struct Case {
    const char* what;
    const char* text;
  };
  // The numbers beyond 16 bits are chosen because cutting them down would hide some of them: 65537
  // would become 1 channel and #65536 would become node 0, both usable. They must be refused
  // before they are stored. In the last case #-4 counts as an exclusion, which leaves no channel
  // in use, whereas a reference of -2 is itself an error.
  const Case cases[] = {
      {"no channel", "//LAYOUT CHANNELS 0 FORMAT 2 x 2 ASSIGN #0"},
      {"negative channel count", "//LAYOUT CHANNELS -3 FORMAT 2 x 2 ASSIGN #0"},
      {"channel count beyond 16 bits", "//LAYOUT CHANNELS 65537 FORMAT 2 x 2 ASSIGN #0"},
      {"octal beyond 16 bits", "//LAYOUT CHANNELS 1 ELECTRODES 0777777 FORMAT 2 x 2 ASSIGN #0"},
      {"hexadecimal beyond 16 bits", "//LAYOUT CHANNELS 1 FORMAT 0x10000 x 2 ASSIGN #0"},
      {"node number beyond 16 bits", "//LAYOUT CHANNELS 1 FORMAT 2 x 2 ASSIGN #65536"},
      {"CHANNELS changing the count after ASSIGN", "//LAYOUT CHANNELS 1 ASSIGN #0 CHANNELS 3 FORMAT 2 x 2"},
      {"one grid column", "//LAYOUT CHANNELS 1 FORMAT 1 x 5 ASSIGN #0"},
      {"one grid row", "//LAYOUT CHANNELS 1 FORMAT 5 x 1 ASSIGN #0"},
      {"a grid beyond the renderer's buffers", "//LAYOUT CHANNELS 1 FORMAT 128 x 128 ASSIGN #0"},
      {"a node just outside the grid", "//LAYOUT CHANNELS 2 FORMAT 3 x 3 ASSIGN #0 #9"},
      {"a reference outside the grid", "//LAYOUT CHANNELS 1 REFERENCE #9 FORMAT 3 x 3 ASSIGN #0"},
      {"a negative reference other than -1", "//LAYOUT CHANNELS 1 REFERENCE #-2 FORMAT 3 x 3 ASSIGN #0"},
      {"no used channel", "//LAYOUT CHANNELS 2 FORMAT 3 x 3 ASSIGN I #-4"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.text), MontageRead::bad) << c.what;

  // 126 x 130 makes 16380 nodes, so #16379 is the last one; the 128 x 128 grid refused above has
  // 16384.
  const Case good[] = {
      {"CHANNELS repeating the count after ASSIGN", "//LAYOUT CHANNELS 1 ASSIGN #0 CHANNELS 1 FORMAT 2 x 2"},
      {"the largest grid", "//LAYOUT CHANNELS 1 FORMAT 126 x 130 ASSIGN #16379"},
      {"the last node and an explicit -1 reference", "//LAYOUT CHANNELS 1 REFERENCE #-1 FORMAT 3 x 3 ASSIGN #8"},
  };
  for (const Case& c : good) EXPECT_EQ(read(c.text), MontageRead::ok) << c.what;
}

TEST_F(MontageFile, TheExampleMontage) {
  Montage m;
  int systemError = 0;
  std::string cause;
  ASSERT_EQ(readMontage(VESKAN_SOURCE_DIR "/examples/1020.loc", m, systemError, cause), MontageRead::ok);
  EXPECT_EQ(m.channelCount, 19);
  EXPECT_EQ(m.gridColumns * m.gridRows, 81);
  EXPECT_EQ(m.assignment.size(), 19u);
}

TEST_F(MontageFile, LabelsAfterTheAssignmentNameTheChannels) {
  Montage m;
  // An excluded channel needs a label too, so that labels are indexed by channel: "EOG" belongs to
  // the channel marked I.
  ASSERT_EQ(read("//LAYOUT CHANNELS 3 FORMAT 2 x 2 ASSIGN #0 I #3 LABELS Fp1 EOG cz", m), MontageRead::ok);
  EXPECT_EQ(m.labels, (std::vector<std::string>{"Fp1", "EOG", "cz"}));
  Montage plain;
  // Words after the assignment other than the optional lists are passed over and do not become
  // labels.
  ASSERT_EQ(read("//LAYOUT CHANNELS 2 FORMAT 2 x 2 ASSIGN #0 #3 anything after", plain), MontageRead::ok);
  EXPECT_TRUE(plain.labels.empty());
  EXPECT_EQ(plain.assignment, (ChannelAssignment{0, 3}));
  // Fewer labels than channels, and a label beyond any electrode name.
  EXPECT_EQ(read("//LAYOUT CHANNELS 3 FORMAT 2 x 2 ASSIGN #0 I #3 LABELS Fp1 Cz"), MontageRead::bad);
  EXPECT_EQ(read("//LAYOUT CHANNELS 1 FORMAT 2 x 2 ASSIGN #0 LABELS " + std::string(65, 'x')), MontageRead::bad);
  // Labels with blanks in quotes read back as they were written.
  Montage quoted;
  ASSERT_EQ(read("//LAYOUT CHANNELS 3 FORMAT 2 x 2 ASSIGN #0 I #3 LABELS \"EEG Fp1\" EOG\n\"cz\"", quoted), MontageRead::ok);
  EXPECT_EQ(quoted.labels, (std::vector<std::string>{"EEG Fp1", "EOG", "cz"}));
  // The double blank in "A  B" shows that the inside of a quoted label is kept character for
  // character.
  for (const char* label : {"EEG Fp1", "Fp1", "A  B"}) {
    Montage back;
    ASSERT_EQ(read("//LAYOUT CHANNELS 1 FORMAT 2 x 2 ASSIGN #0 LABELS " + montageLabelWord(label), back), MontageRead::ok);
    EXPECT_EQ(back.labels, std::vector<std::string>{label});
  }
}

TEST_F(MontageFile, PositionsAfterTheAssignmentPlaceTheElectrodes) {
  Montage m;
  ASSERT_EQ(read("//LAYOUT CHANNELS 3 REFERENCE #1 FORMAT 2 x 2 ASSIGN #0 I #3 LABELS Fp1 EOG Cz\n"
                 "POSITIONS -0.3 1.5 I 0.25e-1 -0 -2.9 0",
                 m),
            MontageRead::ok);
  ASSERT_EQ(m.positions.size(), 3u);
  EXPECT_EQ(m.positions[0].x, -0.3);
  EXPECT_EQ(m.positions[0].y, 1.5);
  EXPECT_EQ(m.positions[2].x, 0.025);
  ASSERT_TRUE(m.referencePosition);
  EXPECT_EQ(m.referencePosition->x, -2.9);
  EXPECT_EQ(m.labels.size(), 3u);
  // Before the labels too; without a reference no pair follows the channels.
  Montage first;
  // The optional lists may come in either order. With no reference, the word after the last
  // channel's pair is read as a keyword again.
  ASSERT_EQ(read("//LAYOUT CHANNELS 1 FORMAT 2 x 2 ASSIGN #0 POSITIONS 0.1 0.2 LABELS Cz", first), MontageRead::ok);
  EXPECT_EQ(first.labels, std::vector<std::string>{"Cz"});
  EXPECT_FALSE(first.referencePosition);
  Montage none;
  ASSERT_EQ(read("//LAYOUT CHANNELS 1 FORMAT 2 x 2 ASSIGN #0 LABELS Cz", none), MontageRead::ok);
  EXPECT_TRUE(none.positions.empty());
}

TEST_F(MontageFile, PositionsThatCannotBeUsedAreRefused) {
  const struct {
    std::string positions, cause;
  } cases[] = {
      {"POSITIONS 0.1", "line 1: the file ends inside POSITIONS, at channel 1"},
      {"POSITIONS I 0 0", "line 1: POSITIONS: channel 1 is in use and has no position"},
      {"POSITIONS 0.1 nan 0 0", "line 1: POSITIONS: channel 1: 'nan' is no number nor I"},
      {"POSITIONS 0.1 1e999 0 0", "line 1: POSITIONS: channel 1: '1e999' is no number nor I"},
      {"POSITIONS 0.1 0.2x 0 0", "line 1: POSITIONS: channel 1: '0.2x' is no number nor I"},
      {"POSITIONS 3 2 0 0", "line 1: POSITIONS: channel 1 lies more than pi from the vertex"},
      {"POSITIONS 0 0 0 0", "line 1: the file ends inside POSITIONS, at the reference"},
      {"POSITIONS 0 0 0 0 I 0", "line 1: POSITIONS: the reference: 'I' is no number"},
      {"POSITIONS 0 0 0 0 " + std::string(40, '1'), "line 1: POSITIONS: the reference: '" + std::string(32, '1') +
                                                        "...' is no number"},
  };
  for (const auto& c : cases) {
    const std::string text = "//LAYOUT CHANNELS 2 REFERENCE #2 FORMAT 2 x 2 ASSIGN #0 #3 " + c.positions;
    Montage m;
    std::string cause;
    int systemError = 0;
    EXPECT_EQ(readMontage(write(text), m, systemError, cause), MontageRead::bad) << text;
    EXPECT_EQ(cause, c.cause) << text;
  }
}

}  // namespace

namespace {
// A failure says where and what: the keyword or word, and its line.  The
// results stay those of a read without a cause.
TEST_F(MontageFile, CausesNameTheKeywordAndTheLine) {
  const struct {
    std::string text, cause;
  } cases[] = {
      {"no layout here", "no //LAYOUT keyword"},
      {"//LAYOUT\nCHANNELS 2\n", "line 3: the file ends before FORMAT"},
      {"//LAYOUT\nASSIGN #0", "line 2: ASSIGN before CHANNELS"},
      {"//LAYOUT CHANNELS 3 FORMAT 2 x 2\nASSIGN #0\n#1", "line 3: the file ends inside ASSIGN, at channel 3 of 3"},
      {"//LAYOUT CHANNELS 2 FORMAT 2 x 2\n\nASSIGN #0 x3", "line 3: ASSIGN: channel 2: 'x3' is neither #node nor I (excluded)"},
      {"//LAYOUT CHANNELS 99999", "line 1: CHANNELS: the number is beyond 32767"},
      // The count is named where it stands, not where the assignment finds it unusable.
      {"//LAYOUT\n\nCHANNELS 0\nFORMAT 2 x 2\n\nASSIGN #0", "line 3: CHANNELS 0: fewer than 1 channel"},
      {"//LAYOUT CHANNELS 2 FORMAT 2 x 2 ASSIGN #0 #4", "ASSIGN: the node #4 of channel 2 is outside the grid of 2 x 2"},
      {"//LAYOUT CHANNELS 2 FORMAT 2 x 2 ASSIGN I I", "ASSIGN: no channel in use"},
      {"//LAYOUT CHANNELS 2 FORMAT 2 x 2 ASSIGN #0 #1 LABELS Fp1", "line 1: LABELS: the file ends after 1 of 2 labels"},
      {"//LAYOUT CHANNELS 1 FORMAT 2 x 2 ASSIGN #0 LABELS \"EEG\nFp1\"", "line 2: LABELS: the label of channel 1 has no closing quote on its line"},
      {"//LAYOUT CHANNELS 1 FORMAT 2 x 2 ASSIGN #0 LABELS \"EEG Fp1\"x", "line 1: LABELS: the label of channel 1 goes on after its closing quote"},
      {"//LAYOUT CHANNELS 1 FORMAT 2 x 2 ASSIGN #0 LABELS \"\"", "line 1: LABELS: the label of channel 1 is empty"},
  };
  for (const auto& c : cases) {
    const std::string name = write(c.text);
    Montage m;
    std::string cause;
    // Set to a value no read should leave, so that the check for 0 shows it was written: a file
    // that opens but is bad has no system error.
    int systemError = -1;
    EXPECT_EQ(readMontage(name, m, systemError, cause), MontageRead::bad) << c.text;
    EXPECT_EQ(cause, c.cause) << c.text;
    EXPECT_EQ(systemError, 0) << c.text;
  }
  // A successful read must clear the text of an earlier failure, or a caller would report an old
  // cause.
  std::string cause = "stale";
  int systemError = 0;
  Montage m;
  EXPECT_EQ(readMontage(write("//LAYOUT CHANNELS 2 FORMAT 2 x 2 ASSIGN #0 #3"), m, systemError, cause),
            MontageRead::ok);
  EXPECT_EQ(cause, "");
}
}  // namespace
