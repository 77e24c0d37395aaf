#pragma once
// Runs the program itself headless, as a user would start it, and hands back
// what the user saw: the text dumps of the key script, the exit status,
// standard output and error, and what the run cost (bytes read, peak memory).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace programrun {

namespace fs = std::filesystem;

struct Dump {
  std::vector<std::string> rows;  // 25 rows of UTF-8 text
  int cursorRow = 0, cursorColumn = 0;
  // Row (from 1), columns first..last (from 1); the rows tested hold ASCII only.
  std::string text(int row, int first, int last) const {
    return rows.at(row - 1).substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1));
  }
  // The message line without its blanks on either side.
  std::string message() const {
    const std::string& line = rows.at(22);
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return line.substr(first, line.find_last_not_of(' ') - first + 1);
  }
};

struct ProgramRun {
  int status = -1;  // exit status, or -1 when the program did not exit (a signal)
  std::string out, err;
  fs::path directory;
  long long bytesRead = -1;  // what the program read through read() and its kin
  long peakKilobytes = -1;   // its peak resident memory
  double seconds = 0;
  bool dumped(const std::string& name, const std::string& extension = ".txt") const {
    return fs::exists(directory / (name + extension));
  }
  Dump dump(const std::string& name) const {
    Dump d;
    std::ifstream in(directory / (name + ".txt"));
    EXPECT_TRUE(in) << "no dump " << name;
    std::string line;
    for (int i = 0; i < 25 && std::getline(in, line); ++i) d.rows.push_back(line);
    while (std::getline(in, line)) {
      if (line.rfind("cursor ", 0) == 0) std::istringstream(line.substr(7)) >> d.cursorRow >> d.cursorColumn;
    }
    return d;
  }
  long bells() const { return static_cast<long>(std::count(out.begin(), out.end(), '\a')); }
};

inline std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Under valgrind every program started runs inside it too: what it reads and
// the memory it holds are then valgrind's as much as the program's.
inline bool underValgrind() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::string_view(preload).find("vgpreload") != std::string_view::npos;
}

struct ProgramStart {
  std::string keys;
  std::vector<std::string> arguments;    // the presets, one argument each
  std::vector<std::string> environment;  // NAME=value; LOCFILE is unset otherwise
  fs::path workingDirectory = VESKAN_SOURCE_DIR;
  std::optional<uid_t> user;  // run as this user (and its group number), when given
};

inline long long readCharacters(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long long value = -1;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

// The dumps go to a fresh directory named after the run.
inline ProgramRun runProgramHeadless(const std::string& name, const ProgramStart& start) {
  ProgramRun run;
  run.directory = fs::temp_directory_path() / ("veskan_e2e_" + std::to_string(::getpid()) + "_" + name);
  fs::remove_all(run.directory);
  fs::create_directories(run.directory);
  if (start.user) {
    // The other user writes its dumps here.
    fs::permissions(run.directory, fs::perms::all);
  }
  const std::string outPath = (run.directory / "out").string(), errPath = (run.directory / "err").string();
  std::vector<std::string> argv = {VESKAN_BINARY_DIR "/veskan", "--ui=headless",
                                   "--dump-dir=" + run.directory.string(), "--keys=" + start.keys};
  argv.insert(argv.end(), start.arguments.begin(), start.arguments.end());
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);

  const auto began = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    // Only what is safe between fork and exec from here on, and _exit on failure.
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    if (chdir(start.workingDirectory.c_str()) != 0) _exit(126);
    unsetenv("LOCFILE");
    for (const std::string& assignment : start.environment) putenv(const_cast<char*>(assignment.c_str()));
    if (start.user && (setgroups(0, nullptr) != 0 || setresgid(*start.user, *start.user, *start.user) != 0 ||
                       setresuid(*start.user, *start.user, *start.user) != 0))
      _exit(125);
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  if (pid < 0) {
    ADD_FAILURE() << "cannot fork";
    return run;
  }
  // Waited for but not yet reaped, the process still shows what it read.
  siginfo_t info{};
  waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  run.bytesRead = readCharacters(pid);
  int raw = 0;
  rusage usage{};
  wait4(pid, &raw, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  run.peakKilobytes = usage.ru_maxrss;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = readAll(outPath);
  run.err = readAll(errPath);
  return run;
}

// The same with the presets and the environment as single strings split at
// blanks, for runs whose values hold none.
inline ProgramRun runVeskan(const std::string& name, const std::string& keys, const std::string& arguments,
                            const std::string& environment = "") {
  const auto words = [](const std::string& text) {
    std::vector<std::string> list;
    std::istringstream in(text);
    for (std::string word; in >> word;) list.push_back(word);
    return list;
  };
  ProgramStart start;
  start.keys = keys;
  start.arguments = words(arguments);
  start.environment = words(environment);
  return runProgramHeadless(name, start);
}

// Removes the dump directories of its runs when the test ends.
class ProgramTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const fs::path& p : directories_) fs::remove_all(p);
  }
  ProgramRun run(const std::string& name, const std::string& keys, const std::string& arguments,
                 const std::string& environment = "") {
    return keep(runVeskan(name, keys, arguments, environment));
  }
  ProgramRun run(const std::string& name, const ProgramStart& start) { return keep(runProgramHeadless(name, start)); }

 private:
  ProgramRun keep(ProgramRun r) {
    directories_.push_back(r.directory);
    return r;
  }
  std::vector<fs::path> directories_;
};

}  // namespace programrun
