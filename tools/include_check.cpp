// include_check SOURCE_DIR
// Which folder may include which folder's headers, and which folders may see
// the device and file-format libraries.  Every .cpp and .h under the source
// tree is read; each include that crosses a boundary is printed as
// "FILE:LINE: includes HEADER, which ZONE may not use", and the status is 1.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Zones by path prefix; the longest prefix wins.  "X/tests" is a zone of its
// own: tests may use more than the code they test.
const std::vector<std::string> zonePrefixes = {
    "platform/frontends/headless", "platform/frontends/terminal", "platform/frontends/window", "platform",
    "montage", "forms", "viewer", "shell", "testsupport", "fuzz", "bench", "tools",
    "matrix", "microstates", "output", "recordings", "layouts", "batch", "series", "run", "python",
};

// The program's main is the one place that picks a front end.
const std::map<std::string, std::string> zoneOfFile = {{"shell/main.cpp", "main"}};

// Which zones' headers each zone may include (its own always).  A tests zone
// may also include what its folder may, the folder itself, the headless front
// end and the test support.
const std::map<std::string, std::set<std::string>> allowedHeaders = {
    {"platform", {}},
    {"platform/frontends/headless", {"platform"}},
    {"platform/frontends/terminal", {"platform"}},
    {"platform/frontends/window", {"platform"}},
    {"montage", {"platform"}},
    {"forms", {"platform"}},
    {"matrix", {}},
    // Microstates: clustering and back-fitting of maps, on nothing but the kernel.
    {"microstates", {"matrix"}},
    {"output", {"matrix", "montage"}},
    {"recordings", {"montage"}},
    // The frame loading: no screen, no batch run, no shell.
    {"series", {"platform", "montage", "matrix", "recordings"}},
    // The settings of a run, how the form's values read and F10's checks.
    {"run", {"montage", "recordings", "series", "output", "matrix", "microstates"}},
    {"viewer", {"platform", "montage", "matrix", "microstates", "output", "recordings", "series", "run"}},
    {"layouts", {"platform", "montage", "recordings", "output"}},
    {"batch", {"platform", "montage", "matrix", "microstates", "output", "recordings", "series", "run"}},
    {"shell", {"platform", "montage", "forms", "viewer", "batch", "layouts", "recordings", "output", "run", "series"}},
    {"main",
     {"shell", "platform", "platform/frontends/headless", "platform/frontends/terminal", "platform/frontends/window",
      "batch", "layouts", "recordings", "series"}},
    {"testsupport", {"platform", "platform/frontends/headless", "montage"}},
    {"fuzz", {"platform", "platform/frontends/headless", "montage", "forms", "viewer", "matrix", "microstates", "output", "recordings",
              "layouts", "batch", "series", "run"}},
    {"bench", {"platform", "platform/frontends/headless", "platform/frontends/terminal", "montage", "viewer", "matrix",
               "microstates", "output", "batch", "series",
               "run"}},
    {"tools", {"platform"}},
    // The Python module: the library layers it offers, never the shell or a front end.
    {"python", {"platform", "montage", "matrix", "microstates", "output", "recordings", "layouts", "series", "run"}},
};

// Single files beyond their zone's rule: the shell's own fuzz targets drive the shell.
const std::map<std::string, std::set<std::string>> extraHeaders = {
    {"fuzz/shell_keys_fuzz.cpp", {"shell"}},
    {"fuzz/overview_keys_fuzz.cpp", {"shell"}},
    {"fuzz/class_keys_fuzz.cpp", {"shell"}},
    {"fuzz/key_script_file_fuzz.cpp", {"shell"}},
    {"fuzz/program_harness.h", {"shell"}},
    {"fuzz/command_line_fuzz.cpp", {"shell"}},
    // The half blocks' colours are checked against the viewer's own palettes.
    {"platform/frontends/terminal/tests/terminal_palette_test.cpp", {"matrix"}},
};

// System headers that belong to one part of the program: a header whose path
// starts with the key may be included only by the files listed (a path ending
// in "/" stands for everything under it).
struct SystemRule {
  std::vector<std::string> headers;
  std::vector<std::string> users;
};
const std::vector<SystemRule> systemRules = {
    {{"curses.h", "ncurses.h", "ncursesw/", "term.h", "panel.h"}, {"platform/frontends/terminal/"}},
    {{"sixel.h"}, {"platform/frontends/terminal/"}},
    {{"SDL2/", "SDL.h", "SDL_"}, {"platform/frontends/window/"}},
    // The dump writer, the tests that read dumps back, and the fuzz build's
    // lighter settings of every PNG writer.
    {{"png.h", "pngconf.h", "libpng"},
     {"platform/screen_dump.cpp", "testsupport/png_dump_reader.h", "platform/tests/graphics_test.cpp",
      "platform/frontends/window/tests/e2e/picture_check.cpp", "fuzz/fast_deflate.cpp"}},
};

// The header of an #include line and whether it was in angle brackets.
bool parseInclude(const std::string& line, std::string& header, bool& angled) {
  std::size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] != '#') return false;
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || line.compare(i, 7, "include") != 0) return false;
  i = line.find_first_not_of(" \t", i + 7);
  if (i == std::string::npos || (line[i] != '<' && line[i] != '"')) return false;
  angled = line[i] == '<';
  const std::size_t end = line.find(angled ? '>' : '"', i + 1);
  if (end == std::string::npos) return false;
  header = line.substr(i + 1, end - i - 1);
  return true;
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool underFolder(const std::string& path, const std::string& folder) {
  return path == folder || startsWith(path, folder + "/");
}

// "" for a file in no zone.
std::string zoneOf(const std::string& path) {
  if (auto it = zoneOfFile.find(path); it != zoneOfFile.end()) return it->second;
  std::string best;
  for (const std::string& prefix : zonePrefixes)
    if (underFolder(path, prefix) && prefix.size() > best.size()) best = prefix;
  if (best.empty()) return best;
  if (underFolder(path, best + "/tests")) return best + "/tests";
  return best;
}

std::string folderOf(const std::string& zone) {
  const std::string suffix = "/tests";
  if (zone.size() > suffix.size() && zone.compare(zone.size() - suffix.size(), suffix.size(), suffix) == 0)
    return zone.substr(0, zone.size() - suffix.size());
  return zone;
}

bool mayInclude(const std::string& file, const std::string& fileZone, const std::string& headerZone) {
  if (headerZone.empty() || headerZone == fileZone) return true;
  const std::string folder = folderOf(fileZone);
  const bool tests = folder != fileZone;
  std::set<std::string> allowed;
  if (auto it = allowedHeaders.find(folder); it != allowedHeaders.end()) allowed = it->second;
  if (tests) {
    allowed.insert(folder);
    allowed.insert("platform/frontends/headless");
    allowed.insert("testsupport");
    // The program's own tests run it as main does.
    if (folder == "shell") allowed.insert(allowedHeaders.at("main").begin(), allowedHeaders.at("main").end());
  }
  if (auto it = extraHeaders.find(file); it != extraHeaders.end()) allowed.insert(it->second.begin(), it->second.end());
  return allowed.count(headerZone) > 0;
}

bool systemHeaderAllowed(const std::string& file, const std::string& header) {
  for (const SystemRule& rule : systemRules) {
    const bool matches = std::any_of(rule.headers.begin(), rule.headers.end(),
                                     [&](const std::string& h) { return startsWith(header, h); });
    if (!matches) continue;
    return std::any_of(rule.users.begin(), rule.users.end(), [&](const std::string& user) {
      return user.back() == '/' ? startsWith(file, user) : file == user;
    });
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: include_check SOURCE_DIR\n", stderr);
    return 2;
  }
  const fs::path root = fs::canonical(argv[1]);
  std::vector<std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    // Build trees and version control hold no sources of ours.
    if (it->is_directory() && (name.front() == '.' || startsWith(name, "build"))) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string extension = it->path().extension().string();
    if (it->is_regular_file() && (extension == ".cpp" || extension == ".h"))
      files.push_back(fs::relative(it->path(), root).generic_string());
  }
  std::sort(files.begin(), files.end());

  int faults = 0;
  for (const std::string& file : files) {
    const std::string zone = zoneOf(file);
    if (zone.empty()) continue;
    std::ifstream in(root / file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::string header;
      bool angled = false;
      if (!parseInclude(line, header, angled)) continue;
      bool allowed;
      std::string what;
      if (angled) {
        allowed = systemHeaderAllowed(file, header);
        what = "<" + header + ">";
      } else {
        // A quoted name is found beside the file first, then from the top of the tree.
        const fs::path beside = fs::path(file).parent_path() / header;
        const std::string resolved =
            fs::exists(root / beside) ? beside.lexically_normal().generic_string() : fs::path(header).generic_string();
        allowed = mayInclude(file, zone, zoneOf(resolved));
        what = "\"" + resolved + "\"";
      }
      if (!allowed) {
        std::printf("%s:%d: includes %s, which %s may not use\n", file.c_str(), number, what.c_str(), zone.c_str());
        ++faults;
      }
    }
  }
  if (faults > 0) {
    std::printf("include_check: %d include%s across a boundary\n", faults, faults == 1 ? "" : "s");
    return 1;
  }
  std::printf("include_check: %zu files, every include within its boundaries\n", files.size());
  return 0;
}
