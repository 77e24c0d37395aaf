#include "recordings/library_view.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "recordings/recording_checks.h"

namespace fs = std::filesystem;

bool libraryViewMake(const std::string& header, LibraryView& view, std::string& what) {
  libraryViewRemove(view);
  view.header = header;
  const BrainVisionFiles files = brainVisionFiles(header);
  if (files.data.empty()) return true;
  const fs::path headerPath(header), data(files.data);
  const fs::path libraryData = headerPath.parent_path() / (headerPath.stem().string() + data.extension().string());
  if (libraryData == data) return true;

  std::error_code error;
  const fs::path temporary = fs::temp_directory_path(error);
  std::string folder = ((error ? fs::path("/tmp") : temporary) / "veskan-recording-XXXXXX").string();
  if (!mkdtemp(folder.data())) {
    what = "cannot make a folder of links for the signal library under " + fs::path(folder).parent_path().string() +
           ": " + std::strerror(errno);
    return false;
  }
  view.folder = folder;
  const fs::path linkedHeader = fs::path(folder) / (data.stem().string() + headerPath.extension().string());
  const auto link = [&](const fs::path& to, const fs::path& name) {
    fs::create_symlink(fs::absolute(to, error), name, error);
    return !error;
  };
  if (!link(headerPath, linkedHeader) || !link(data, fs::path(folder) / data.filename())) {
    what = "cannot make a folder of links for the signal library in " + folder + ": " + error.message();
    libraryViewRemove(view);
    view.header = header;
    return false;
  }
  // Markers that are missing, or share a name with the others, the library
  // does without, as it would beside the header.
  if (!files.markers.empty() && fs::exists(files.markers, error))
    (void)link(files.markers, fs::path(folder) / fs::path(files.markers).filename());
  view.header = linkedHeader.string();
  return true;
}

void libraryViewRemove(LibraryView& view) {
  if (!view.folder.empty()) {
    std::error_code error;
    fs::remove_all(view.folder, error);
  }
  view.folder.clear();
}
