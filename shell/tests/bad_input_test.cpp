// Every kind of bad input the user can give, through every place it can come
// in, run through the program itself: the message the user sees, the field
// the cursor is left in, and that the program goes on (the quit at the end of
// each script exits with 0).  The README's table "What happens with bad input"
// lists the same rows in the same order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/tests/program_run.h"

namespace {

using namespace programrun;

// The row of each field of the form, by field index.
constexpr int fieldRows[] = {5, 7, 9, 11, 13, 15, 17};
enum Field { file1, file2, frames, montage, palette, enhancement, polarity, none = -1 };

const std::string readingError = "ERROR: Reading error, press any key...";
const std::string cannotReadMontage = "ERROR: Cannot read montage, press any key...";
const std::string montageBad = "ERROR: Montage file bad, press any key...";

// The 19 channels of the example montage on its 9 x 9 grid.
constexpr int exampleNodes[19] = {3, 5, 19, 20, 22, 24, 25, 36, 38, 40, 42, 44, 55, 56, 58, 60, 61, 75, 77};

std::string montageOf19(const std::string& firstNode = "#3") {
  std::string text = "//LAYOUT CHANNELS 19 FORMAT 9 x 9 ASSIGN " + firstNode;
  for (int c = 1; c < 19; ++c) text += " #" + std::to_string(exampleNodes[c]);
  return text + "\n";
}

// count frames of 19 values each, varying from frame to frame; tail follows them.
std::string framesOf19(int count, const std::string& tail = "") {
  std::string text;
  for (int f = 0; f < count; ++f) {
    for (int c = 0; c < 19; ++c) text += std::to_string((f * 7 + c * 3) % 23 - 11) + ".5 ";
    text += "\n";
  }
  return text + tail;
}

// One place a bad input comes in and what the user then sees.  An empty
// message means the run goes through: the matrix screen is shown and, back on
// the form, Frames holds the frames used.
struct Case {
  const char* what;
  std::vector<std::string> arguments;  // the presets
  std::string typed;                   // keys typed into the form before F10
  std::vector<std::string> environment;
  std::string message;
  int field = none;           // where the cursor is after the message
  std::string framesUsed{};   // the Frames field after a run that went through
  std::string viewerKeys{};   // keys on the matrix screen before Esc
  std::string err{};          // standard error
};

class BadInput : public ProgramTest {
 protected:
  static inline fs::path dir;

  static void write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
  }

  static void SetUpTestSuite() {
    dir = fs::temp_directory_path() / ("veskan_bad_input_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path examples = fs::path(VESKAN_SOURCE_DIR) / "examples";
    fs::copy_file(examples / "rest1.asc", dir / "a.asc");  // 400 frames of 19 channels
    fs::copy_file(examples / "rest2.asc", dir / "b.asc");
    fs::copy_file(examples / "1020.loc", dir / "good.loc");
    write("empty.asc", "");
    write("empty.loc", "");
    std::string garbage;
    std::uint32_t state = 12345;
    for (int i = 0; i < 4096; ++i) {
      state = state * 1664525u + 1013904223u;
      garbage += static_cast<char>(state >> 24);
    }
    write("garbage.bin", garbage);
    fs::create_directory(dir / "dir.asc");
    fs::create_directory(dir / "dir.loc");
  }
  static void TearDownTestSuite() {
    // rm copes with trees deeper than the host's path limit.
    const std::string command = "rm -rf '" + dir.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }

  // The program on the case's presets; the failure message is answered with a
  // key, a matrix left with Esc; then the quit.
  ProgramRun runCase(const Case& c, const std::string& name, const fs::path& where = dir,
                     std::optional<uid_t> user = std::nullopt) {
    ProgramStart start;
    start.arguments = c.arguments;
    start.environment = c.environment;
    start.workingDirectory = where;
    start.user = user;
    const std::string typed = c.typed.empty() ? "" : " " + c.typed;
    const std::string afterF10 = c.message.empty() ? " F10 dump:matrix " + c.viewerKeys + " Esc" : " F10 dump:message x";
    start.keys = "Enter" + typed + afterF10 + " dump:after Esc y";
    return run(name, start);
  }

  void check(const Case& c, const fs::path& where = dir) {
    static int counter = 0;
    const ProgramRun r = runCase(c, "case" + std::to_string(++counter), where);
    expectOutcome(c, r);
  }

  static void expectOutcome(const Case& c, const ProgramRun& r) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(r.status, 0) << r.err;
    // A failure says why on standard error, in one line after what the run
    // says anyway; a run that works says only that.
    if (c.message.empty()) {
      EXPECT_EQ(r.err, c.err);
    } else {
      const std::string cause = r.err.starts_with(c.err) ? r.err.substr(c.err.size()) : r.err;
      EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
      EXPECT_TRUE(cause.starts_with("veskan: ") && cause.find('\n') == cause.size() - 1) << r.err;
    }
    if (c.message.empty()) {
      EXPECT_TRUE(r.dumped("matrix", ".png")) << "no matrix screen";
      const Dump after = r.dump("after");
      EXPECT_EQ(after.text(9, 22, 35), "Frames:   " + c.framesUsed);
      EXPECT_EQ(after.message(), "");
    } else {
      EXPECT_FALSE(r.dumped("matrix", ".png"));
      EXPECT_EQ(r.dump("message").message(), c.message);
      EXPECT_EQ(r.bells(), 1);
      const Dump after = r.dump("after");
      EXPECT_EQ(after.message(), "") << "the message line is cleared";
      EXPECT_EQ(after.cursorRow, fieldRows[c.field]);
      EXPECT_EQ(after.cursorColumn, 32);
    }
  }
};

// Arguments 1 to 4: two frame files, frames, montage.
std::vector<std::string> presets(const std::string& file1, const std::string& file2, const std::string& montage,
                                 const std::string& frameCount = "256") {
  return {file1, file2, frameCount, montage};
}

TEST_F(BadInput, MissingFile) {
  const Case cases[] = {
      {"Input file 1", presets("nothere.asc", "b.asc", "good.loc"), "", {}, readingError, file1},
      {"Input file 2", presets("a.asc", "nothere.asc", "good.loc"), "", {}, readingError, file2},
      {"Montage file on the command line", presets("a.asc", "b.asc", "nothere.loc"), "", {}, cannotReadMontage,
       montage},
      {"Montage file typed in the form", presets("a.asc", "b.asc", "good.loc"), "Down Down Down \"x\"", {},
       cannotReadMontage, montage},
      {"LOCFILE", {"a.asc", "b.asc", "256"}, "", {"LOCFILE=nothere.loc"},
       cannotReadMontage, montage},
      {"a drive that is not mapped", presets("Q:\\A.ASC", "b.asc", "good.loc"), "", {}, readingError, file1},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(BadInput, EmptyFile) {
  const Case cases[] = {
      {"Input file 1", presets("empty.asc", "b.asc", "good.loc"), "", {}, readingError, file1},
      {"Input file 2", presets("a.asc", "empty.asc", "good.loc"), "", {}, readingError, file2},
      {"Montage file", presets("a.asc", "b.asc", "empty.loc"), "", {}, montageBad, montage},
      {"LOCFILE", {"a.asc", "b.asc"}, "", {"LOCFILE=empty.loc"}, montageBad, montage},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(BadInput, BinaryGarbage) {
  const Case cases[] = {
      {"Input file 1", presets("garbage.bin", "b.asc", "good.loc"), "", {}, readingError, file1},
      {"Input file 2", presets("a.asc", "garbage.bin", "good.loc"), "", {}, readingError, file2},
      {"Montage file", presets("a.asc", "b.asc", "garbage.bin"), "", {}, montageBad, montage},
      {"a program", presets("a.asc", "b.asc", VESKAN_BINARY_DIR "/veskan"), "", {}, montageBad,
       montage},
  };
  for (const Case& c : cases) check(c);
}

// The montage file's own failures, each a file of its own.
TEST_F(BadInput, MontageFailures) {
  struct Bad {
    const char* what;
    std::string text;
  };
  const std::string grid = " FORMAT 3 x 3 ";
  const Bad files[] = {
      {"no //LAYOUT", "CHANNELS 2" + grid + "ASSIGN #0 #1"},
      {"the file ends before CHANNELS, FORMAT and ASSIGN", "//LAYOUT CHANNELS 2 ASSIGN #0 #1"},
      {"ASSIGN before CHANNELS", "//LAYOUT ASSIGN #0 #1 CHANNELS 2" + grid},
      {"the file ends inside ASSIGN", "//LAYOUT CHANNELS 3" + grid + "ASSIGN #0 #1"},
      {"an ASSIGN word neither # nor I", "//LAYOUT CHANNELS 2" + grid + "ASSIGN #0 i"},
      {"more electrodes than channels", "//LAYOUT CHANNELS 2 ELECTRODES 3" + grid + "ASSIGN #0 #1"},
  };
  int n = 0;
  for (const Bad& f : files) {
    const std::string name = "failure" + std::to_string(++n) + ".loc";
    write(name, f.text);
    check({f.what, presets("a.asc", "b.asc", name), "", {}, montageBad, montage});
  }
}

// What the program needs of a montage beyond its bare format.
TEST_F(BadInput, MontagesTheProgramCannotUse) {
  struct Bad {
    const char* what;
    std::string text;
  };
  const Bad files[] = {
      {"no channel", "//LAYOUT CHANNELS 0 FORMAT 3 x 3 ASSIGN #0"},
      {"a negative channel count", "//LAYOUT CHANNELS -19 FORMAT 3 x 3 ASSIGN #0"},
      {"a channel count beyond 16 bits", "//LAYOUT CHANNELS 99999 FORMAT 3 x 3 ASSIGN #0"},
      {"a node number beyond 16 bits", "//LAYOUT CHANNELS 1 FORMAT 3 x 3 ASSIGN #99999"},
      {"CHANNELS changing the count after ASSIGN", "//LAYOUT CHANNELS 1 ASSIGN #0 CHANNELS 19 FORMAT 3 x 3"},
      {"a grid of one column", "//LAYOUT CHANNELS 1 FORMAT 1 x 9 ASSIGN #0"},
      {"a negative grid", "//LAYOUT CHANNELS 1 FORMAT -3 x -3 ASSIGN #0"},
      {"a grid beyond the map buffers", "//LAYOUT CHANNELS 1 FORMAT 200 x 200 ASSIGN #0"},
      {"a node outside the grid", "//LAYOUT CHANNELS 1 FORMAT 3 x 3 ASSIGN #9"},
      {"a reference outside the grid", "//LAYOUT CHANNELS 1 REFERENCE #9 FORMAT 3 x 3 ASSIGN #0"},
      {"no channel in use", "//LAYOUT CHANNELS 2 FORMAT 3 x 3 ASSIGN I #-1"},
  };
  int n = 0;
  for (const Bad& f : files) {
    const std::string name = "unusable" + std::to_string(++n) + ".loc";
    write(name, f.text);
    check({f.what, presets("a.asc", "b.asc", name), "", {}, montageBad, montage});
  }
}

const std::string illegalFrames = "ERROR: Illegal number of frames...";
const std::string badPalette = "ERROR: Palette must be between 1 and 6...";
const std::string badEnhancement = "ERROR: Enhancement must be positive...";

TEST_F(BadInput, HugeOrNegativeNumbers) {
  std::string huge = "3.4e38 -3.4e38 1e30";
  for (int c = 3; c < 19; ++c) huge += " 1.5";
  write("huge_values.asc", framesOf19(5, huge));
  write("excluded_by_sign.loc", montageOf19("#-5"));
  write("500.asc", framesOf19(500));
  const std::vector<std::string> good = presets("a.asc", "b.asc", "good.loc");
  const auto with = [&](int argument, const std::string& value) {
    std::vector<std::string> arguments = good;
    arguments.resize(6, "1");
    arguments[5] = "1.000";
    arguments[static_cast<std::size_t>(argument - 1)] = value;
    return arguments;
  };
  const Case cases[] = {
      {"Frames typed negative", good, "Down Down \"-5  \"", {}, illegalFrames, frames},
      {"Frames beyond 16 bits", with(3, "99999"), "", {}, illegalFrames, frames},
      {"Frames typed 9999: the 500 the files have are shown", presets("500.asc", "500.asc", "good.loc"),
       "Down Down \"9999\"", {}, "", none, " 500", {}, ""},
      {"Palette 0", with(5, "0"), "", {}, badPalette, palette},
      {"Palette negative", with(5, "-1"), "", {}, badPalette, palette},
      {"Palette beyond 16 bits", with(5, "99999"), "", {}, badPalette, palette},
      {"Enhancement negative", with(6, "-1"), "", {}, badEnhancement, enhancement},
      {"Enhancement typed beyond a float", good, "Down*5 \"1e39 \"", {}, badEnhancement, enhancement},
      {"Enhancement of the largest float", with(6, "3e38"), "", {}, "", none, " 256"},
      {"frame values near the float limit, maps drawn", presets("huge_values.asc", "b.asc", "good.loc"), "", {}, "",
       none, "   6", "Right*5 Enter dump:hugemap Plus*9 Minus*20"},
      {"a negative node excludes its channel", presets("a.asc", "b.asc", "excluded_by_sign.loc"), "", {}, "", none,
       " 256", "Enter"},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(BadInput, NanAndInfText) {
  write("nan_inside.asc", framesOf19(3) + "1 2 3 nan 4\n");
  write("inf_inside.asc", framesOf19(3) + "1 2 inf\n");
  write("beyond_float_inside.asc", framesOf19(3) + "1 2 1e39\n");
  write("nan_at_boundary.asc", framesOf19(10, "nan ") + framesOf19(5));
  std::string zeros;
  for (int i = 0; i < 19 * 4; ++i) zeros += "-0 ";
  write("minus_zero.asc", framesOf19(2) + zeros);
  const std::vector<std::string> good = presets("a.asc", "b.asc", "good.loc");
  std::vector<std::string> infEnhancement = good;
  infEnhancement.insert(infEnhancement.end(), {"1", "inf"});
  std::vector<std::string> infPalette = good;
  infPalette.push_back("inf");
  const Case cases[] = {
      {"Enhancement typed nan", good, "Down*5 \"nan  \"", {}, badEnhancement, enhancement},
      {"Enhancement inf", infEnhancement, "", {}, badEnhancement, enhancement},
      {"Frames typed nan", good, "Down Down \"nan \"", {}, illegalFrames, frames},
      {"Palette inf", infPalette, "", {}, badPalette, palette},
      {"nan inside a frame of file 1", presets("nan_inside.asc", "b.asc", "good.loc"), "", {}, readingError, file1},
      {"inf inside a frame of file 2", presets("a.asc", "inf_inside.asc", "good.loc"), "", {}, readingError, file1},
      {"1e39 inside a frame", presets("beyond_float_inside.asc", "b.asc", "good.loc"), "", {}, readingError, file1},
      {"nan at a frame boundary ends the file there", presets("a.asc", "nan_at_boundary.asc", "good.loc"), "", {},
       "", none, "  10"},
      {"-0 is a number", presets("minus_zero.asc", "b.asc", "good.loc"), "", {}, "", none, "   6", "Right*3 Enter"},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(BadInput, NonNumberInsideAFrame) {
  write("word_inside.asc", framesOf19(4) + "1 2 3 4 5 abc 6\n");
  write("word_at_boundary.asc", framesOf19(4) + "abc " + framesOf19(4));
  const Case cases[] = {
      {"in file 1", presets("word_inside.asc", "b.asc", "good.loc"), "", {}, readingError, file1},
      {"in file 2: the cursor goes to Input file 1 all the same", presets("a.asc", "word_inside.asc", "good.loc"),
       "", {}, readingError, file1},
      {"at a frame boundary: the frames before it are used", presets("word_at_boundary.asc", "b.asc", "good.loc"),
       "", {}, "", none, "   4"},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(BadInput, TwoGigabyteFrameFileOfWhichOnlyTheFirstFramesAreNeeded) {
  // 400 frames of text, then NUL bytes up to 2 GiB (a sparse file: no disk is used).
  fs::copy_file(dir / "a.asc", dir / "big.asc");
  fs::resize_file(dir / "big.asc", std::uintmax_t(2) << 30);
  const Case cases[] = {
      {"256 of its 400 frames", presets("big.asc", "b.asc", "good.loc", "256"), "", {}, "", none, " 256"},
      {"all of them: the first NUL byte ends the file", presets("big.asc", "b.asc", "good.loc", "480"), "", {}, "",
       none, " 400"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const ProgramRun r = runCase(c, "big" + std::to_string(++n));
    expectOutcome(c, r);
    // Both files whole are 85 KB; whatever else the program reads is small beside 2 GiB.
    EXPECT_GT(r.bytesRead, 0);
    EXPECT_LT(r.bytesRead, 16 << 20) << c.what;
    EXPECT_LT(r.seconds, 60.0) << c.what;
  }
}

TEST_F(BadInput, HugeChannelCountAllocatesNoMoreThanTheDataNeeds) {
  // The largest channel count; the series for 480 frames of it would be 126 MB.
  std::string assign = "//LAYOUT CHANNELS 32767 FORMAT 2 x 2 ASSIGN #0 #1";
  for (int c = 2; c < 32767; ++c) assign += " I";
  write("huge_count.loc", assign + "\n");
  write("tiny.asc", "1 2 3\n");
  std::string twoFrames;
  for (int v = 0; v < 2 * 32767; ++v) twoFrames += std::to_string(v % 9 + 1) + " ";
  write("two_wide_frames.asc", twoFrames);
  const Case baseline{"a tiny file, a small montage", presets("tiny.asc", "tiny.asc", "good.loc", "480"), "", {},
                      readingError, file1};
  const Case cases[] = {
      {"a tiny file ends inside the first frame", presets("tiny.asc", "tiny.asc", "huge_count.loc", "480"), "", {},
       readingError, file1},
      {"two frames of 32767 channels", presets("two_wide_frames.asc", "two_wide_frames.asc", "huge_count.loc", "480"),
       "", {}, "", none, "   2"},
  };
  const ProgramRun small = runCase(baseline, "baseline");
  expectOutcome(baseline, small);
  int n = 0;
  for (const Case& c : cases) {
    const ProgramRun r = runCase(c, "wide" + std::to_string(++n));
    expectOutcome(c, r);
    // Touched, the series would add 126 MB; left alone they cost nothing but,
    // in a sanitized build, the 16 MB of shadow memory that maps them.
    // valgrind fills every block it hands out, so there the figure means nothing.
    if (!underValgrind()) {
      EXPECT_LT(r.peakKilobytes - small.peakKilobytes, 48 * 1024)
          << c.what << ": peak memory grew from " << small.peakKilobytes << " KB";
    }
  }
}

TEST_F(BadInput, DirectoryGivenAsAFileName) {
  const Case cases[] = {
      {"Input file 1", presets("dir.asc", "b.asc", "good.loc"), "", {}, readingError, file1},
      {"Input file 2", presets("a.asc", "dir.asc", "good.loc"), "", {}, readingError, file2},
      {"Input file 2 as a path ending in a separator", presets("a.asc", "dir.asc\\", "good.loc"), "", {},
       readingError, file2},
      {"Montage file", presets("a.asc", "b.asc", "dir.loc"), "", {}, cannotReadMontage, montage},
      {"LOCFILE", {"a.asc", "b.asc"}, "", {"LOCFILE=dir.loc"}, cannotReadMontage, montage},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(BadInput, FileWithoutReadPermission) {
  write("locked.asc", readAll(dir / "a.asc"));
  write("locked.loc", readAll(dir / "good.loc"));
  fs::permissions(dir / "locked.asc", fs::perms::none);
  fs::permissions(dir / "locked.loc", fs::perms::none);
  // Permissions do not stop root: the program then runs as the user nobody.
  std::optional<uid_t> user;
  if (geteuid() == 0) user = 65534;
  const Case control{"the readable files, as the same user", presets("a.asc", "b.asc", "good.loc"), "", {}, "",
                     none, " 256"};
  // valgrind, following the program, cannot start again as another user.
  if (user && underValgrind()) GTEST_SKIP() << "valgrind cannot follow the program to user 65534";
  const ProgramRun readable = runCase(control, "readable", dir, user);
  if (readable.status == 125) GTEST_SKIP() << "cannot run the program as user 65534";
  if (readable.status == 126 || readable.status == 127)
    GTEST_SKIP() << "the build or its working directory cannot be reached by user 65534";
  expectOutcome(control, readable);
  const Case cases[] = {
      {"Input file 1", presets("locked.asc", "b.asc", "good.loc"), "", {}, readingError, file1},
      {"Input file 2", presets("a.asc", "locked.asc", "good.loc"), "", {}, readingError, file2},
      {"Montage file", presets("a.asc", "b.asc", "locked.loc"), "", {}, cannotReadMontage, montage},
      {"LOCFILE", {"a.asc", "b.asc"}, "", {"LOCFILE=locked.loc"}, cannotReadMontage, montage},
  };
  int n = 0;
  for (const Case& c : cases) expectOutcome(c, runCase(c, "locked" + std::to_string(++n), dir, user));
}

// A directory of its own for each chooser case, holding only the file to pick:
// F2 lists ".." first, so Down and Enter take the file.
fs::path directoryWith(const fs::path& parent, const std::string& directory, const std::string& file,
                       const fs::path& copyOf) {
  const fs::path where = parent / directory;
  fs::create_directories(where);
  fs::copy_file(copyOf, where / file, fs::copy_options::overwrite_existing);
  return where;
}

// A fixture file by its absolute host path, for runs from another directory.
std::string inFixture(const fs::path& d, const std::string& name) { return (d / name).string(); }

TEST_F(BadInput, NamesWithSpaces) {
  fs::copy_file(dir / "a.asc", dir / "my data.asc");
  fs::copy_file(dir / "good.loc", dir / "mon tage.loc");
  const Case cases[] = {
      {"Input file 1", presets("my data.asc", "b.asc", "good.loc"), "", {}, "", none, " 256"},
      {"Input file 2", presets("a.asc", "my data.asc", "good.loc"), "", {}, "", none, " 256"},
      {"Montage file", presets("a.asc", "b.asc", "mon tage.loc"), "", {}, "", none, " 256"},
      {"LOCFILE", {"a.asc", "b.asc"}, "", {"LOCFILE=mon tage.loc"}, "", none, " 256"},
  };
  for (const Case& c : cases) check(c);

  // F2 shows the alias, and the alias opens the file.
  const fs::path where = directoryWith(dir, "spaced", "my data.asc", dir / "a.asc");
  const Case chosen{"Input file 1 chosen with F2", presets("*.asc", inFixture(dir, "b.asc"), inFixture(dir, "good.loc")),
                    "F2 Down Enter dump:chosen", {}, "", none, " 256"};
  const ProgramRun r = runCase(chosen, "spaced", where);
  expectOutcome(chosen, r);
  EXPECT_NE(r.dump("chosen").rows.at(4).find("\\SPACED\\MYDATA~1.ASC "), std::string::npos)
      << r.dump("chosen").rows.at(4);
}

TEST_F(BadInput, NonAsciiNames) {
  fs::copy_file(dir / "a.asc", dir / "données.asc");
  fs::copy_file(dir / "good.loc", dir / "Köln ü.loc");
  const Case cases[] = {
      {"Input file 1", presets("données.asc", "b.asc", "good.loc"), "", {}, "", none, " 256"},
      {"Montage file", presets("a.asc", "b.asc", "Köln ü.loc"), "", {}, "", none, " 256"},
      {"LOCFILE", {"a.asc", "b.asc"}, "", {"LOCFILE=Köln ü.loc"}, "", none, " 256"},
  };
  for (const Case& c : cases) check(c);
  // The form shows each byte of the name as its code page 437 character:
  // the two bytes of é as ├ and ⌐.
  const ProgramRun shown = runCase(cases[0], "shown");
  EXPECT_TRUE(shown.dump("after").rows.at(4).starts_with("               Input file 1:   donn├⌐es.asc "));

  const fs::path where = directoryWith(dir, "accents", "données.asc", dir / "a.asc");
  const Case chosen{"Input file 2 chosen with F2", presets(inFixture(dir, "a.asc"), "*.asc", inFixture(dir, "good.loc")),
                    "Down F2 Down Enter dump:chosen", {}, "", none, " 256"};
  const ProgramRun r = runCase(chosen, "accents", where);
  expectOutcome(chosen, r);
  EXPECT_NE(r.dump("chosen").rows.at(6).find("\\ACCENTS\\DONN_E~1.ASC "), std::string::npos)
      << r.dump("chosen").rows.at(6);
}

TEST_F(BadInput, VeryLongPaths) {
  // A name at the host's limit of 255 bytes, and one beyond it.
  const std::string longest = std::string(251, 'n') + ".asc", tooLong = std::string(300, 'n') + ".asc";
  fs::copy_file(dir / "a.asc", dir / longest);
  // A path beyond the host's limit of 4096 bytes to a file that exists, built
  // one directory at a time from the one before.
  const std::string level(200, 'd');
  std::string deepPath;
  int at = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(at, 0);
  for (int i = 0; i < 25; ++i) {
    ASSERT_EQ(mkdirat(at, level.c_str(), 0755), 0);
    const int next = openat(at, level.c_str(), O_RDONLY | O_DIRECTORY);
    close(at);
    ASSERT_GE(at = next, 0);
    deepPath += level + "/";
  }
  const std::string frames = readAll(dir / "a.asc");
  const int file = openat(at, "x.asc", O_WRONLY | O_CREAT, 0644);
  close(at);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, frames.data(), frames.size()), static_cast<ssize_t>(frames.size()));
  close(file);
  deepPath += "x.asc";
  ASSERT_GT(deepPath.size(), 4096u);
  // Longer than the field, still a short path.
  std::string roundabout = "./";
  for (int i = 0; i < 24; ++i) roundabout += "./";
  roundabout += "good.loc";

  const Case cases[] = {
      {"Input file 1 of 255 bytes", presets(longest, "b.asc", "good.loc"), "", {}, "", none, " 256"},
      {"LOCFILE longer than the field", {"a.asc", "b.asc"}, "", {"LOCFILE=" + roundabout}, "", none, " 256"},
      {"Input file 1 beyond 255 bytes", presets(tooLong, "b.asc", "good.loc"), "", {}, readingError, file1},
      {"Montage file beyond 255 bytes", presets("a.asc", "b.asc", tooLong), "", {}, cannotReadMontage, montage},
      {"Input file 2 beyond 4096 bytes", presets("a.asc", deepPath, "good.loc"), "", {}, readingError, file2},
  };
  for (const Case& c : cases) check(c);
  // A value longer than its field shows as far as column 80.
  const ProgramRun shown = runCase(cases[0], "clipped");
  EXPECT_EQ(shown.dump("after").text(5, 32, 80), std::string(49, 'n'));

  // Through F2: the alias of the longest name, in a directory whose DOS path
  // is longer than the field.
  fs::path where = dir;
  for (int i = 1; i <= 6; ++i) where /= "directory with a long name " + std::to_string(i);
  fs::create_directories(where);
  fs::copy_file(dir / "good.loc", where / (std::string(251, 'm') + ".loc"));
  const Case chosen{"Montage file chosen with F2", presets(inFixture(dir, "a.asc"), inFixture(dir, "b.asc"), "*.loc"),
                    "Down*3 F2 Down Enter dump:chosen", {}, "", none, " 256"};
  const ProgramRun r = runCase(chosen, "deep", where);
  expectOutcome(chosen, r);
  EXPECT_EQ(r.dump("chosen").text(11, 32, 80).substr(0, 3), "C:\\");
  EXPECT_NE(r.dump("chosen").text(11, 80, 80), " ") << "the path goes on beyond the screen";
}

}  // namespace
