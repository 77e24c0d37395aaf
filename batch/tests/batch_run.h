#pragma once
// Runs the program as a user would and keeps what it said on standard error.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace batchrun {
namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string err;
};

inline std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// In `directory`, so that relative names land there.
inline Result run(const fs::path& directory, const std::vector<std::string>& arguments) {
  std::string command = "cd ";
  command += quote(directory.string());
  command += " && ";
  command += quote(VESKAN_BINARY_DIR "/veskan");
  for (const std::string& a : arguments) {
    command += ' ';
    command += quote(a);
  }
  const fs::path errors = directory / "stderr.txt";
  // Appended piece by piece: "literal" + string trips a false -Wrestrict in GCC 12.
  command += " 2>";
  command += quote(errors.string());
  command += " </dev/null";
  Result r;
  const int raw = std::system(command.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.err = readAll(errors);
  fs::remove(errors);
  return r;
}

// A fresh directory of the test's own.
inline fs::path freshDirectory(const std::string& name) {
  const fs::path d = fs::path(VESKAN_BINARY_DIR) / "batch_test_files" / name;
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// Whatever is in the directory besides the inputs the test made.
inline std::vector<std::string> entries(const fs::path& d) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(d)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}
}  // namespace batchrun
