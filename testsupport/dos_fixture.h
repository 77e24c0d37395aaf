#pragma once
// Directory trees for tests of the disk services, made under a fresh temporary
// directory and removed afterwards: the developer's own files are never listed.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos_disk.h"

struct TempTree {
  std::filesystem::path root;

  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "veskan-dos-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root = std::filesystem::canonical(pattern);
  }
  ~TempTree() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // A file whose content is its own relative path, so a test can tell which one opened.
  void file(const std::string& relative) const {
    const std::filesystem::path path = root / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << relative;
  }
  void directory(const std::string& relative) const { std::filesystem::create_directories(root / relative); }
  std::string path(const std::string& relative = "") const { return (root / relative).lexically_normal().string(); }
};

// Runs a test from inside a directory and goes back to where it was.
struct WorkingDirectory {
  std::filesystem::path saved = std::filesystem::current_path();
  explicit WorkingDirectory(const std::filesystem::path& to) { std::filesystem::current_path(to); }
  ~WorkingDirectory() {
    std::error_code ec;
    std::filesystem::current_path(saved, ec);
  }
};

inline std::string currentDirectoryText(int drive = 0) {
  std::string text;
  if (directoryCurrent(text, drive) != 0) return "?";
  return text;
}
