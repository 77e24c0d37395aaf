// The DOS view of the host file system: the pure name rules on arbitrary
// names, and the disk services on arbitrary paths over a fixed tree.
//
// Input: one byte choosing the half, then lines.  Names half: the lines are
// host names.  Disk half: each line is an operation (its first byte) on a path
// (the rest).
#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fuzz/harness.h"
#include "platform/dos_names.h"

namespace {
// Both strings are set once in LLVMFuzzerInitialize and only read afterwards.
std::string drives;
std::string treeRoot;

// Takes at most 64 lines and drops the rest, which bounds the work of one input. Empty lines
// between newlines are kept, but a newline at the very end adds none.
std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty() && lines.size() < 64) {
    // Without a newline, find gives npos, which min turns into the rest of the text; the second
    // min keeps remove_prefix from going past the end.
    const std::size_t end = std::min(text.find('\n'), text.size());
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

// Aborting makes the fuzzer report the input, and unlike assert it also works in builds with
// NDEBUG.
void check(bool fine) {
  if (!fine) std::abort();
}

// Every name given is a real 8.3 name, given to one entry only.
void checkNames(const std::vector<std::string>& hostNames, const std::vector<std::string>& dosNames) {
  check(dosNames.size() == hostNames.size());
  std::unordered_set<std::string> seen;
  for (const std::string& name : dosNames) {
    // An empty name means the entry got no DOS name; several entries may share that, so it must
    // not reach the duplicate check.
    if (name.empty()) continue;
    check(dosIsShortName(name) && dosUpperCase(name) == name);
    check(seen.insert(name).second);
    check(dosNameMatches(name, name) && dosNameMatches("*.*", name));
  }
}

void names(const std::vector<std::string>& hostNames) {
  const std::vector<std::string> given = dosShortNames(hostNames);
  checkNames(hostNames, given);

  // The names depend on the set of host names, not on their order.
  std::unordered_set<std::string> distinct(hostNames.begin(), hostNames.end());
  // Compared only when no host name occurs twice, since equal names cannot be told apart by their
  // text.
  if (distinct.size() == hostNames.size()) {
    std::vector<std::string> reversed(hostNames.rbegin(), hostNames.rend());
    const std::vector<std::string> again = dosShortNames(reversed);
    // Entry i of n stands at n - 1 - i in the reversed list: of three names, 0 pairs with 2.
    for (std::size_t i = 0; i < hostNames.size(); ++i) check(again[hostNames.size() - 1 - i] == given[i]);
  }

  // Aliases handed out for the first half, then the directory grows.
  std::unordered_map<std::string, std::string> earlier;
  const std::vector<std::string> half(hostNames.begin(), hostNames.begin() + hostNames.size() / 2);
  // Only names that differ from the upper-cased host name are aliases to remember. The full list,
  // named with these aliases in hand, must still come out valid and without duplicates.
  const std::vector<std::string> halfNames = dosShortNames(half);
  for (std::size_t i = 0; i < half.size(); ++i)
    if (!halfNames[i].empty() && halfNames[i] != dosUpperCase(half[i])) earlier[half[i]] = halfNames[i];
  checkNames(hostNames, dosShortNames(hostNames, earlier));

  for (const std::string& text : hostNames) {
    // Eight characters of name and three of extension, without the dot.
    check(dosPatternForm(text).size() == 11);
    // The numbers run from one digit to seven, where '~' and the digits alone fill the eight
    // characters of a name. An empty alias is accepted as a refusal.
    for (const int number : {1, 9, 10, 99999, 999999, 1000000}) {
      const std::string alias = dosAliasName(text, number);
      check(alias.empty() || (dosIsShortName(alias) && alias.find('~') != std::string::npos));
    }
    const DosPath path = dosParsePath(text);
    check(path.drive >= -1 && path.drive <= dosDriveLetters);
    for (const std::string& component : path.components)
      check(!component.empty() && component.back() != ' ' && component.find_first_of("\\/") == std::string::npos);
    const DosDotResult dots = dosResolveDots(2, path.components);
    check(dots.kept <= 2);
    for (const std::string& name : dots.names) check(name != "." && name != "..");
  }
}

void disk(const std::vector<std::string>& lines, bool abortOnError) {
  if (abortOnError) setCriticalErrorHandler([](int) { return CriticalAnswer::abort; });
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    const std::string_view path = std::string_view(line).substr(1);
    // The cast keeps bytes from 0x80 up from giving a negative remainder; '0' is 48 and so picks
    // case 0, 'A' is 65 and picks the default.
    switch (static_cast<unsigned char>(line[0]) % 6) {
      case 0:
        directoryChange(path);
        break;
      case 1: {
        DosFindRecord record;
        // The first byte of the path serves as the attributes too, so the search needs no extra
        // input byte.
        const int attributes = path.empty() ? 0 : static_cast<unsigned char>(path[0]);
        for (int result = searchFirstEntry(path, attributes, record), n = 0; result == 0 && n < 1000;
             result = searchNextEntry(record), ++n)
          check(record.name[0] != '\0' && std::char_traits<char>::length(record.name) <= 12);
        break;
      }
      case 2:
        entryAttributes(path);
        break;
      case 3: {
        // A name never leads out of the drive's directory.
        std::string host;
        // rfind from position 0 can only match at the start, making this a prefix test. One root
        // is enough, as C, D and F all lie under it.
        if (dosHostFilePath(path, host) == 0) check(host.rfind(treeRoot, 0) == 0);
        break;
      }
      case 4:
        // Asks for drives -1 to 28, so numbers outside the valid range occur too; the result must
        // be at least 5 for all of them.
        check(driveSelect(path.empty() ? 0 : static_cast<unsigned char>(path[0]) % 30 - 1) >= 5);
        break;
      default: {
        std::string current;
        if (directoryCurrent(current, path.empty() ? 0 : static_cast<unsigned char>(path[0]) % 28) == 0)
          check(current.size() >= 3 && current[1] == ':' && current[2] == '\\');
        break;
      }
    }
  }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  harnessInitialise();
  namespace fs = std::filesystem;
  // The tree is built once, before the first input. Its names include pairs differing only in
  // case, long names with a common beginning, and characters beyond ASCII.
  const fs::path tree = fs::path(harnessDirectory()) / "tree";
  treeRoot = tree.string();
  for (const char* directory : {"EEG/DATA", "eeg2", "Long Directory Name", "sub dir/x"})
    fs::create_directories(tree / directory);
  for (const char* file : {"EEG/REST1.ASC", "EEG/rest2.asc", "EEG/DATA/a long file name.asc", "Data.ASC",
                           "DATA.asc", "read me.txt", ".profile", "caf\xC3\xA9.loc", "x.y.z", "ab[c].asc",
                           "Long Directory Name/1020.LOC", "sub dir/x/LONGNAME1.asc", "sub dir/x/LONGNAME2.asc"})
    harnessWriteFile((tree / file).string(), "1 2 3\n");
  std::error_code ec;
  fs::create_symlink("nowhere", tree / "dangling", ec);
  // The target is relative to the link's own directory, so "up" leads back to the tree's root and
  // paths through it can go round without end. Passing ec keeps a link left from an earlier run
  // from throwing.
  fs::create_directory_symlink("..", tree / "sub dir" / "up", ec);
  // D lies inside C's directory, and F names a directory that is not created.
  drives = "C=" + tree.string() + ";D=" + (tree / "EEG").string() + ";F=" + (tree / "missing").string();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::vector<std::string> lines = linesOf(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  // Bit 0 picks the half and bit 1 the error handler: 1 runs the disk half without the aborting
  // handler, 3 with it, and 0 or 2 the names half.
  if (data[0] & 1) {
    harnessReset(drives);
    harnessRun([&] { disk(lines, data[0] & 2); });
  } else {
    names(lines);
  }
  return 0;
}
