/*
 * Tables of literal cases pin down how host file names become DOS names. A name that already fits
 * the 8.3 form keeps its upper-case spelling, and any other gets an alias built from its
 * characters and a number, the number being chosen against the whole directory. The later tests
 * take patterns and paths apart the way DOS does: a match compares field by field, a path is first
 * split into components, and its dots are resolved afterwards against a current directory. The
 * tests pass strings and numbers and touch no disk.
 */
#include "platform/dos_names.h"

#include <gtest/gtest.h>

#include <unordered_map>

#include <algorithm>
#include <random>
#include <set>

namespace {
// The fields hold eight and three characters: LONGNAME.TXT just fits, while longname1.txt with
// nine and ab.abcd with four do not. Lower case counts as short because it can be folded, but a
// dot needs characters on both sides.
TEST(DosNames, ShortNamesAreThoseDosCouldHold) {
  struct Case {
    const char* name;
    bool isShort;
  } cases[] = {
      {"A.ASC", true},          {"readme.txt", true},      {"LONGNAME.TXT", true},   {"~$DOC.TX_", true},
      {"NOEXT", true},          {"longname1.txt", false},  {"a.b.c", false},         {"name.", false},
      {".bashrc", false},       {"a b.txt", false},        {"x[1].asc", false},      {"ab.abcd", false},
      {"", false},              {"caf\xc3\xa9.txt", false}, {"a+b.txt", false},      {".", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.isShort, dosIsShortName(c.name)) << '"' << c.name << '"';
}

// The tilde and the number share the eight places with the stem. For "test long name.txt" and 2,
// the blanks go, the stem TESTLONGNAME is cut to six and TESTLO~2.TXT results. An illegal
// character becomes an underscore, and the two bytes of one accented letter make a single one.
// Just the last dot starts an extension. Number 0 gives an empty alias, and so does 10000000,
// whose eight digits and tilde no longer fit.
TEST(DosNames, AliasesAreBuiltFromLegalCharacters) {
  struct Case {
    const char* name;
    int number;
    const char* alias;
  } cases[] = {
      {"test long name.txt", 2, "TESTLO~2.TXT"},
      {"test [test]", 1, "TEST_T~1"},
      {".bashrc", 1, "BASHRC~1"},
      {"archive.tar.gz", 1, "ARCHIV~1.GZ"},
      {"a.b.c", 1, "AB~1.C"},
      {"donn\xc3\xa9" "es.csv", 1, "DONN_E~1.CSV"},
      {"page.html", 1, "PAGE~1.HTM"},
      {"name+plus=eq;semi,comma", 1, "NAME_P~1"},
      {"   ", 1, "_~1"},
      {"short", 10, "SHORT~10"},
      {"abcdefgh.txt", 123456, "A~123456.TXT"},
      {"a", 0, ""},
      {"a", 10000000, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.alias, dosAliasName(c.name, c.number)) << '"' << c.name << '"';

  const char* awkward[] = {"[]", "a\tb", "\x01\x02", "..x..", "\xff\xfe", "\"quoted\"", "a*b?c", "<>|:", "x y z.a b c"};
  // The numbers take one, two and three digits, so the stem is cut at different lengths. The exact
  // alias is left open here; it has to be a legal short name whatever bytes went in.
  for (const char* name : awkward)
    for (int number : {1, 9, 10, 999}) {
      const std::string alias = dosAliasName(name, number);
      EXPECT_TRUE(dosIsShortName(alias)) << '"' << name << "\" -> \"" << alias << '"';
    }
}

TEST(DosNames, DirectoryNamesAreUniqueAndIndependentOfListingOrder) {
  const std::vector<std::string> names = {"a.asc", "A.ASC", "LONGNA~1.TXT", "longname1.txt", "Long name two.txt",
                                          "readme.txt", "test [test]", ".hidden"};
  // In name order "LONG NAME TWO" comes before "LONGNAME1" (a blank sorts first).
  const std::vector<std::string> expected = {"A~1.ASC",  "A.ASC",   "LONGNA~1.TXT", "LONGNA~3.TXT", "LONGNA~2.TXT",
                                             "README.TXT", "TEST_T~1", "HIDDEN~1"};
  EXPECT_EQ(expected, dosShortNames(names));

  std::vector<std::size_t> order(names.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // A fixed seed repeats the same shuffles on each run, so a failure can be reproduced.
  std::mt19937 random(7);
  for (int round = 0; round < 5; ++round) {
    std::shuffle(order.begin(), order.end(), random);
    std::vector<std::string> shuffled;
    for (std::size_t i : order) shuffled.push_back(names[i]);
    const std::vector<std::string> got = dosShortNames(shuffled);
    // order[k] is the original index of the name now at place k, so expected[order[k]] is the
    // alias that name had in the first listing.
    for (std::size_t k = 0; k < order.size(); ++k) EXPECT_EQ(expected[order[k]], got[k]) << shuffled[k];
  }
}

TEST(DosNames, EarlierAliasesStayUnlessARealNameClaimsThem) {
  const std::unordered_map<std::string, std::string> earlier = {{"longname2.txt", "LONGNA~1.TXT"},
                                                                {"longname3.txt", "LONGNA~2.TXT"}};
  // longname1 is new and sorts first; LONGNA~2.TXT is now a real file's name.
  const std::vector<std::string> names = {"longname1.txt", "longname2.txt", "longname3.txt", "LONGNA~2.TXT"};
  // longname2 keeps ~1. longname3 loses ~2 to the real file, so both it and the newcomer need
  // fresh numbers; they are served in name order, longname1 getting ~3 and longname3 ~4.
  const std::vector<std::string> expected = {"LONGNA~3.TXT", "LONGNA~1.TXT", "LONGNA~4.TXT", "LONGNA~2.TXT"};
  EXPECT_EQ(expected, dosShortNames(names, earlier));
}

TEST(DosNames, ManyLongNamesWithOneStemStayDistinct) {
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back("recording session " + std::to_string(i) + ".asc");
  const std::vector<std::string> aliases = dosShortNames(names);
  const std::set<std::string> distinct(aliases.begin(), aliases.end());
  // A set drops duplicates, so equal sizes mean that no alias was given twice.
  EXPECT_EQ(names.size(), distinct.size());
  for (const std::string& alias : aliases) EXPECT_TRUE(dosIsShortName(alias)) << alias;
  // Name order runs 0, 1, 10, 100, 101, ...: "... 105.asc" is the ninth, "... 106.asc"
  // the tenth, whose number no longer leaves room for six characters of its name.
  EXPECT_EQ("RECORD~1.ASC", aliases[0]);
  EXPECT_EQ("RECORD~9.ASC", aliases[105]);
  EXPECT_EQ("RECOR~10.ASC", aliases[106]);
}

// Pattern and name are compared as blank-padded fields of eight and three. A star fills the rest
// of its field with question marks, so the X in D*X.ASC has no effect, and a question mark also
// accepts the padding, so A? matches A. A pattern without an extension asks for an empty one,
// which is why * refuses A.ASC.
TEST(DosNames, WildcardsCompareInDosFieldForm) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.*", "A.ASC", true},        {"*.*", "README", true},         {"*.*", ".", true},
      {"*.*", "..", true},           {"*.ASC", "A.ASC", true},        {"*.asc", "A.ASC", true},
      {"*.ASC", "A.AS", false},      {"*.ASC", "ASC", false},         {"*.ASC", ".", false},
      {"A?", "A", true},             {"A?", "AB", true},              {"A?", "ABC", false},
      {"*", "README", true},         {"*", "A.ASC", false},           {"DATA*.ASC", "DATA01.ASC", true},
      {"D*X.ASC", "DATA.ASC", true}, {"???.*", "ABCD", false},        {"", "A", false},
      {"A.ASC", "A.ASC", true},      {"LONGFILENAME.TXT", "LONGFILE.TXT", true},
      {"*.A*", "X.ASC", true},       {"*.?", "X", true},              {"*.?", "X.AB", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.matches, dosNameMatches(c.pattern, c.name)) << '"' << c.pattern << "\" vs \"" << c.name << '"';
}

// Drives count from 1 for A:, so C: is 3; 0 means that none was given and -1 that the character
// before the colon is no letter. C:sub names a drive yet stays relative. Trailing blanks go from
// each component, inner ones stay, and dots are passed on unresolved.
TEST(DosNames, PathsTakeEitherSeparatorAndLoseTrailingBlanks) {
  struct Case {
    const char* path;
    int drive;
    bool absolute;
    std::vector<std::string> components;
  } cases[] = {
      {"C:\\A.ASC       ", 3, true, {"A.ASC"}},
      {"d:/eeg/x.asc", 4, true, {"eeg", "x.asc"}},
      {"sub\\file.asc", 0, false, {"sub", "file.asc"}},
      {"\\", 0, true, {}},
      {"C:", 3, false, {}},
      {"C:sub", 3, false, {"sub"}},
      {"1:\\x", -1, true, {"x"}},
      {"a\\\\b//c\\", 0, false, {"a", "b", "c"}},
      {"SUBDIR      \\x", 0, false, {"SUBDIR", "x"}},
      {"..\\x", 0, false, {"..", "x"}},
      {"my file.asc", 0, false, {"my file.asc"}},
      {"", 0, false, {}},
  };
  for (const Case& c : cases) {
    const DosPath path = dosParsePath(c.path);
    EXPECT_EQ(c.drive, path.drive) << c.path;
    EXPECT_EQ(c.absolute, path.absolute) << c.path;
    EXPECT_EQ(c.components, path.components) << c.path;
  }
}

// The depth is the number of levels in the current directory, and kept is how many of them
// survive. From depth 1, "a", "..", "..", ".." first cancels a, then the one level, and the last
// step finds nothing left to remove.
TEST(DosNames, DotsNeverClimbAboveTheRoot) {
  struct Case {
    std::size_t depth;
    std::vector<std::string> components;
    std::size_t kept;
    std::vector<std::string> names;
  } cases[] = {
      {2, {"..", "x"}, 1, {"x"}},
      {0, {"..", ".."}, 0, {}},
      {1, {"a", "..", "..", ".."}, 0, {}},
      {0, {".", "a", ".", "b", ".."}, 0, {"a"}},
      {3, {"..", "..", "..", "..", "y"}, 0, {"y"}},
      {1, {}, 1, {}},
  };
  for (const Case& c : cases) {
    const DosDotResult result = dosResolveDots(c.depth, c.components);
    EXPECT_EQ(c.kept, result.kept);
    EXPECT_EQ(c.names, result.names);
  }
}
}  // namespace
