#include "platform/dos_disk.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unordered_map>

#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/frontend.h"

namespace {
struct DirectoryLevel {
  std::string hostName;
  std::string dosName;
};

struct Drive {
  bool mapped = false;
  std::string root;  // absolute host directory, no trailing slash but for "/"
  std::vector<DirectoryLevel> directory;
};

struct DiskState {
  bool configured = false;
  Drive drives[dosDriveLetters];
  int current = 3;
  CriticalErrorHandler handler = nullptr;
};

DiskState disk;

// One host directory as DOS sees it.  Kept for a while: the file chooser asks for
// the attributes of every entry it lists, and reading the directory again for each
// would make a large directory cost quadratic time.
struct DirectoryTable {
  std::string hostPath;
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{}, changed{};
  std::vector<std::string> hostNames;
  std::vector<std::string> dosNames;     // index for index; empty for an entry without a name
  std::vector<std::size_t> byDosName;    // the named entries in the order searches list them
  std::unordered_map<std::string, std::size_t> exactHost, upperHost, dos;
};

constexpr std::size_t cachedTables = 8;
// Aliases handed out so far, by host directory: an alias lives as long as the
// program, as it would on a DOS disk, so a chosen path still opens its file
// after the directory has changed.
std::unordered_map<std::string, std::unordered_map<std::string, std::string>> givenAliases;
std::vector<DirectoryTable> tables;
std::size_t nextTableSlot = 0;

void ensureConfigured() {
  if (!disk.configured) dosReset();
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

const DirectoryTable* readTable(const std::string& hostPath) {
  struct stat st {};
  if (stat(hostPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  for (const DirectoryTable& table : tables)
    if (table.hostPath == hostPath && table.device == st.st_dev && table.inode == st.st_ino &&
        sameTime(table.modified, st.st_mtim) && sameTime(table.changed, st.st_ctim))
      return &table;

  DIR* dir = opendir(hostPath.c_str());
  if (!dir) return nullptr;
  DirectoryTable table;
  table.hostPath = hostPath;
  table.device = st.st_dev;
  table.inode = st.st_ino;
  table.modified = st.st_mtim;
  table.changed = st.st_ctim;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") table.hostNames.emplace_back(name);
  }
  closedir(dir);

  std::unordered_map<std::string, std::string>& aliases = givenAliases[hostPath];
  table.dosNames = dosShortNames(table.hostNames, aliases);
  for (std::size_t i = 0; i < table.hostNames.size(); ++i)
    if (!table.dosNames[i].empty() && table.dosNames[i] != dosUpperCase(table.hostNames[i]))
      aliases[table.hostNames[i]] = table.dosNames[i];
  for (std::size_t i = 0; i < table.hostNames.size(); ++i) {
    // An entry without a DOS name is never listed, but its real name still opens it.
    table.exactHost.emplace(table.hostNames[i], i);
    if (table.dosNames[i].empty()) continue;
    table.byDosName.push_back(i);
    table.dos.emplace(table.dosNames[i], i);
  }
  std::sort(table.byDosName.begin(), table.byDosName.end(),
            [&](std::size_t a, std::size_t b) { return table.dosNames[a] < table.dosNames[b]; });
  // Among host names equal but for case, the first in listing order answers.
  for (std::size_t i : table.byDosName) table.upperHost.emplace(dosUpperCase(table.hostNames[i]), i);

  // Reserved once, so that a table handed out is never moved by the next one.
  if (tables.capacity() < cachedTables) tables.reserve(cachedTables);
  if (tables.size() < cachedTables) {
    tables.push_back(std::move(table));
    return &tables.back();
  }
  DirectoryTable& slot = tables[nextTableSlot];
  nextTableSlot = (nextTableSlot + 1) % cachedTables;
  slot = std::move(table);
  return &slot;
}

// The entry a name means: the host name itself, else the DOS name (alias or
// upper-cased 8.3 name), else the host name in any case.
const std::size_t noEntry = static_cast<std::size_t>(-1);
std::size_t findEntry(const DirectoryTable& table, std::string_view name) {
  const std::string key(name);
  if (auto it = table.exactHost.find(key); it != table.exactHost.end()) return it->second;
  const std::string upperKey = dosUpperCase(name);
  if (auto it = table.dos.find(upperKey); it != table.dos.end()) return it->second;
  if (auto it = table.upperHost.find(upperKey); it != table.upperHost.end()) return it->second;
  return noEntry;
}

std::string hostJoin(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string hostDirectory(const Drive& drive, const std::vector<DirectoryLevel>& levels) {
  std::string path = drive.root;
  for (const DirectoryLevel& level : levels) path = hostJoin(path, level.hostName);
  return path;
}

bool isDotName(std::string_view name) { return name == "." || name == ".."; }

int hostAttributes(const std::string& hostPath, std::string_view hostName) {
  struct stat st {};
  int attributes = 0;
  if (stat(hostPath.c_str(), &st) != 0) {
    // A link to nowhere is still an entry, but nothing the program can read.
    if (lstat(hostPath.c_str(), &st) != 0) return -1;
    attributes = DosAttribute::system;
  } else if (S_ISDIR(st.st_mode)) {
    attributes = DosAttribute::directory;
  } else if (S_ISREG(st.st_mode)) {
    attributes = DosAttribute::archive;
    if (access(hostPath.c_str(), W_OK) != 0) attributes |= DosAttribute::readOnly;
  } else {
    attributes = DosAttribute::system;
  }
  if (!hostName.empty() && hostName.front() == '.' && !isDotName(hostName)) attributes |= DosAttribute::hidden;
  return attributes;
}

bool driveReadable(const Drive& drive) {
  struct stat st {};
  return stat(drive.root.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(drive.root.c_str(), R_OK | X_OK) == 0;
}

int raiseCriticalError(int drive) {
  const CriticalErrorHandler handler = disk.handler;
  if (!handler) return DosError::failedByHandler;
  if (handler(drive) == CriticalAnswer::abort) {
    // The screen first: a terminal that gets its own screen back would hide a message written before.
    if (const FrontEnd* fe = frontEnd(); fe && fe->shutdown) fe->shutdown();
    const char letter = static_cast<char>('A' + drive - 1);
    std::fprintf(stderr, "veskan: drive %c: cannot be read (%s is missing or unreadable); program aborted\n",
                 letter, disk.drives[drive - 1].root.c_str());
    std::fflush(stderr);
    consoleExit(exitFailure);
  }
  return DosError::failedByHandler;
}

bool driveMapped(int drive) { return drive >= 1 && drive <= dosDriveLetters && disk.drives[drive - 1].mapped; }

// The drive a parsed path is on, after the read that tells whether its disk is there.
int driveOfPath(const DosPath& path, int& drive) {
  drive = path.drive == 0 ? disk.current : path.drive;
  if (!driveMapped(drive)) return DosError::invalidDrive;
  if (!driveReadable(disk.drives[drive - 1])) return raiseCriticalError(drive);
  return DosError::none;
}

// Walks from the drive's current directory (or root) through directories only.
int resolveDirectory(int drive, bool absolute, const std::vector<std::string>& components,
                     std::vector<DirectoryLevel>& levels) {
  const Drive& d = disk.drives[drive - 1];
  std::vector<DirectoryLevel> walk = absolute ? std::vector<DirectoryLevel>{} : d.directory;
  const DosDotResult dots = dosResolveDots(walk.size(), components);
  walk.resize(dots.kept);
  for (const std::string& name : dots.names) {
    const std::string here = hostDirectory(d, walk);
    const DirectoryTable* table = readTable(here);
    if (!table) return DosError::pathNotFound;
    const std::size_t index = findEntry(*table, name);
    if (index == noEntry) return DosError::pathNotFound;
    DirectoryLevel level{table->hostNames[index], table->dosNames[index]};
    struct stat st {};
    if (stat(hostJoin(here, level.hostName).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return DosError::pathNotFound;
    walk.push_back(std::move(level));
  }
  levels = std::move(walk);
  return DosError::none;
}

// A path cut into its directory and its last name.  With foldDots a last "." or
// ".." belongs to the directory, and the name is then empty: the path names a directory.
struct SplitPath {
  int drive = 0;
  std::vector<DirectoryLevel> directory;
  std::string name;
};

int splitPath(std::string_view text, bool foldDots, SplitPath& split) {
  DosPath path = dosParsePath(text);
  if (path.drive < 0) return DosError::invalidDrive;
  if (const int result = driveOfPath(path, split.drive); result != DosError::none) return result;
  if (!path.components.empty() && !(foldDots && isDotName(path.components.back()))) {
    split.name = path.components.back();
    path.components.pop_back();
  }
  return resolveDirectory(split.drive, path.absolute, path.components, split.directory);
}

std::string dosDirectoryText(int drive, const std::vector<DirectoryLevel>& levels) {
  std::string text;
  text += static_cast<char>('A' + drive - 1);
  text += ":\\";
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (i > 0) text += '\\';
    text += levels[i].dosName;
  }
  return text;
}

std::string normaliseRoot(std::string_view text) {
  std::filesystem::path path{std::string(text)};
  if (path.is_relative()) {
    std::error_code ec;
    path = std::filesystem::current_path(ec) / path;
  }
  std::string root = path.lexically_normal().string();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

// The working directory's place on a drive, as levels below its root; false when
// the drive does not hold it.
bool placeOnDrive(const Drive& drive, const std::filesystem::path& workingDirectory, std::size_t& rootLength,
                  std::vector<DirectoryLevel>& levels) {
  std::error_code ec;
  std::filesystem::path root = std::filesystem::weakly_canonical(drive.root, ec);
  if (ec) root = drive.root;
  const std::filesystem::path relative = workingDirectory.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") return false;
  rootLength = root.string().size();
  levels.clear();
  std::string here = drive.root;
  for (const std::filesystem::path& part : relative) {
    const std::string name = part.string();
    if (name == "." || name.empty()) continue;
    const DirectoryTable* table = readTable(here);
    if (!table) return true;  // at the root, then: a directory we cannot list cannot be shown
    const auto it = table->exactHost.find(name);
    if (it == table->exactHost.end()) {
      levels.clear();
      return true;
    }
    levels.push_back({name, table->dosNames[it->second]});
    here = hostJoin(here, name);
  }
  return true;
}
}  // namespace

int dosConfigure(std::string_view description) {
  disk = DiskState{};
  disk.configured = true;
  tables.clear();
  nextTableSlot = 0;
  givenAliases.clear();

  int mapped = 0;
  std::size_t start = 0;
  while (start <= description.size()) {
    std::size_t end = description.find(';', start);
    if (end == std::string_view::npos) end = description.size();
    std::string_view item = description.substr(start, end - start);
    start = end + 1;
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (item.size() < 3 || item[1] != '=') continue;
    const char letter = dosUpperCase(item.substr(0, 1))[0];
    if (letter < 'A' || letter > 'Z') continue;
    Drive& drive = disk.drives[letter - 'A'];
    if (!drive.mapped) ++mapped;
    drive.mapped = true;
    drive.root = normaliseRoot(item.substr(2));
  }
  if (mapped == 0) {
    disk.drives[2] = Drive{true, "/", {}};
    mapped = 1;
  }

  std::error_code ec;
  const std::filesystem::path workingDirectory = std::filesystem::current_path(ec);
  int best = 0;
  std::size_t bestLength = 0;
  std::vector<DirectoryLevel> bestLevels;
  for (int letter = 1; letter <= dosDriveLetters && !ec; ++letter) {
    const Drive& drive = disk.drives[letter - 1];
    std::size_t length = 0;
    std::vector<DirectoryLevel> levels;
    if (drive.mapped && placeOnDrive(drive, workingDirectory, length, levels) && (best == 0 || length > bestLength)) {
      best = letter;
      bestLength = length;
      bestLevels = std::move(levels);
    }
  }
  if (best == 0) {
    // Nothing holds it: the first drive that can be read, else the first one mapped.
    for (int letter = dosDriveLetters; letter >= 1; --letter)
      if (disk.drives[letter - 1].mapped) best = letter;
    for (int letter = dosDriveLetters; letter >= 1; --letter)
      if (disk.drives[letter - 1].mapped && driveReadable(disk.drives[letter - 1])) best = letter;
  } else {
    disk.drives[best - 1].directory = std::move(bestLevels);
  }
  disk.current = best;
  return mapped;
}

void dosReset() {
  const char* drives = std::getenv("VESKAN_DRIVES");
  dosConfigure(drives ? drives : "");
}

std::string dosDriveRoot(int drive) {
  ensureConfigured();
  return driveMapped(drive) ? disk.drives[drive - 1].root : std::string{};
}

int driveCurrent() {
  ensureConfigured();
  return disk.current;
}

int driveSelect(int drive) {
  ensureConfigured();
  if (driveMapped(drive)) disk.current = drive;
  int highest = 5;
  for (int letter = 1; letter <= dosDriveLetters; ++letter)
    if (disk.drives[letter - 1].mapped) highest = std::max(highest, letter);
  return highest;
}

int directoryCurrent(std::string& path, int drive) {
  ensureConfigured();
  if (drive == 0) drive = disk.current;
  if (!driveMapped(drive)) return DosError::invalidDrive;
  path = dosDirectoryText(drive, disk.drives[drive - 1].directory);
  return DosError::none;
}

int directoryChange(std::string_view text) {
  ensureConfigured();
  const DosPath path = dosParsePath(text);
  if (path.drive < 0) return DosError::invalidDrive;
  if (path.components.empty() && !path.absolute) return DosError::pathNotFound;
  int drive = 0;
  if (const int result = driveOfPath(path, drive); result != DosError::none) return result;
  std::vector<DirectoryLevel> levels;
  if (const int result = resolveDirectory(drive, path.absolute, path.components, levels); result != DosError::none)
    return result;
  disk.drives[drive - 1].directory = std::move(levels);
  return DosError::none;
}

int searchFirstEntry(std::string_view pattern, int attributes, DosFindRecord& record) {
  ensureConfigured();
  record.pending.clear();
  record.next = 0;
  SplitPath split;
  if (const int result = splitPath(pattern, false, split); result != DosError::none) return result;
  // There are no volume labels; the search has read the drive, which is what it is for.
  if (attributes & DosAttribute::volumeLabel) return DosError::noMoreFiles;

  const Drive& drive = disk.drives[split.drive - 1];
  const std::string here = hostDirectory(drive, split.directory);
  const DirectoryTable* table = readTable(here);
  if (!table) return DosError::pathNotFound;

  const int unasked = ~attributes & (DosAttribute::hidden | DosAttribute::system | DosAttribute::directory);
  const bool literal = !dosHasWildcards(split.name);
  const std::string upperName = dosUpperCase(split.name);
  if (!split.directory.empty() && (attributes & DosAttribute::directory)) {
    for (const char* dots : {".", ".."})
      if (dosNameMatches(split.name, dots)) record.pending.push_back({dots, DosAttribute::directory});
  }
  for (std::size_t i : table->byDosName) {
    const std::string& dosName = table->dosNames[i];
    const std::string& hostName = table->hostNames[i];
    if (!dosNameMatches(split.name, dosName) && !(literal && dosUpperCase(hostName) == upperName)) continue;
    const int entry = hostAttributes(hostJoin(here, hostName), hostName);
    if (entry < 0 || (entry & unasked) != 0) continue;
    record.pending.push_back({dosName, static_cast<std::uint8_t>(entry)});
  }
  return searchNextEntry(record);
}

int searchNextEntry(DosFindRecord& record) {
  if (record.next >= record.pending.size()) return DosError::noMoreFiles;
  const DosFoundEntry& entry = record.pending[record.next++];
  record.attribute = entry.attribute;
  const std::size_t length = std::min(entry.name.size(), sizeof record.name - 1);
  std::copy_n(entry.name.begin(), length, record.name);
  record.name[length] = '\0';
  return DosError::none;
}

int entryAttributes(std::string_view name) {
  ensureConfigured();
  SplitPath split;
  if (const int result = splitPath(name, true, split); result != DosError::none) return -result;
  if (split.name.empty()) return DosAttribute::directory;
  const std::string here = hostDirectory(disk.drives[split.drive - 1], split.directory);
  const DirectoryTable* table = readTable(here);
  if (!table) return -DosError::pathNotFound;
  const std::size_t index = findEntry(*table, split.name);
  if (index == noEntry) return -DosError::fileNotFound;
  const int attributes = hostAttributes(hostJoin(here, table->hostNames[index]), table->hostNames[index]);
  return attributes < 0 ? -DosError::fileNotFound : attributes;
}

int dosHostFilePath(std::string_view name, std::string& hostPath) {
  ensureConfigured();
  SplitPath split;
  if (const int result = splitPath(name, true, split); result != DosError::none) return result;
  if (split.name.empty()) return DosError::fileNotFound;
  const std::string here = hostDirectory(disk.drives[split.drive - 1], split.directory);
  const DirectoryTable* table = readTable(here);
  if (!table) return DosError::pathNotFound;
  const std::size_t index = findEntry(*table, split.name);
  if (index == noEntry) return DosError::fileNotFound;
  hostPath = hostJoin(here, table->hostNames[index]);
  return DosError::none;
}

void setCriticalErrorHandler(CriticalErrorHandler handler) {
  ensureConfigured();
  disk.handler = handler;
}

CriticalErrorHandler criticalErrorHandler() {
  ensureConfigured();
  return disk.handler;
}
