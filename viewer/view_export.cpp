#include "viewer/view_export.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "output/atomic_file.h"
#include "output/matrix_files.h"
#include "platform/dos_disk.h"
#include "platform/screen_dump.h"
#include "viewer/run_words.h"

namespace {
std::string npyName(const std::string& stem, int number) { return stem + "-" + std::to_string(number) + ".npy"; }
std::string pngName(const std::string& stem, int number) { return stem + "-" + std::to_string(number) + ".png"; }
std::string why(int error) { return std::strerror(error != 0 ? error : EIO); }

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}
}  // namespace

std::string exportStem(std::string_view fileName1, const std::string& exportDirectory, bool* moved) {
  if (moved) *moved = false;
  // The form pads its field with blanks; a blank inside the name is the name's own.
  const std::size_t last = fileName1.find_last_not_of(' ');
  const std::string_view name = fileName1.substr(0, last == std::string_view::npos ? 0 : last + 1);
  std::string host;
  if (dosHostFilePath(name, host) != 0) host = std::string(name);
  const std::size_t slash = host.find_last_of('/');
  const std::size_t dot = host.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) host.erase(dot);
  const std::string base = slash == std::string::npos ? host : host.substr(slash + 1);
  if (!exportDirectory.empty()) return exportDirectory + (exportDirectory.ends_with('/') ? "" : "/") + base;
  if (access(directoryOf(host).c_str(), W_OK) == 0) return host;
  if (moved) *moved = true;
  return base;
}

std::string viewNameNote(const MatrixViewport& view) {
  const MatrixBlockGrid& g = view.grid;
  return "-X" + std::to_string(g.firstColumn) + "-" + std::to_string(g.firstColumn + g.columns - 1) + "-Y" +
         std::to_string(g.firstRow) + "-" + std::to_string(g.firstRow + g.rows - 1) + "-b" + std::to_string(g.block);
}

ViewExport exportView(const LoadedRun& run, const MatrixViewport& view, const std::vector<float>& means, int drawnRows,
                      std::string& valuesPath, std::string& figurePath, std::string& cause) {
  const RunSettings& settings = run.settings;
  bool moved = false;
  const std::string stem = exportStem(run.name1, settings.exportDirectory, &moved) + "-veskan" + viewNameNote(view);
  const int width = matrixGridWidth(view.grid);
  if (width == 0 || drawnRows <= 0 || means.size() < std::size_t(drawnRows) * std::size_t(width)) {
    cause = "the view is not drawn";
    return ViewExport::notDrawn;
  }
  AtomicFile values, picture;
  if (atomicFileOpen(values, stem + ".npy") != AtomicFileResult::done ||
      atomicFileOpen(picture, stem + ".png") != AtomicFileResult::done) {
    cause = "cannot write " + stem + ": " + why(values.error != 0 ? values.error : picture.error);
    return ViewExport::cannotWrite;
  }
  int systemError = 0;
  bool written = npyWriteHeader(values.file, drawnRows, width, systemError) == ValuesWrite::written;
  for (int r = 0; r < drawnRows && written; ++r)
    written = npyWriteRow(values.file, means.data() + std::size_t(r) * std::size_t(width), width, systemError) ==
              ValuesWrite::written;
  // A values file that could not be written is told as an input/output error.
  if (!written) {
    cause = "cannot write " + stem + ": " + why(EIO);
    return ViewExport::cannotWrite;
  }
  // The picture goes to the temporary by its name, which keeps it from the
  // final name until it is whole.
  if (writeGraphicsPng(atomicFileWritingPath(picture), systemError, runTitle(settings)) != DumpWrite::written) {
    cause = "cannot write " + stem + ": " + why(systemError);
    return ViewExport::cannotWrite;
  }
  for (auto [file, name] : {std::pair{&values, &npyName}, std::pair{&picture, &pngName}}) {
    if (atomicFileCommitUnique(*file, name, stem) != AtomicFileResult::done) {
      cause = "cannot write " + file->finalPath + ": " + why(file->error);
      return ViewExport::cannotWrite;
    }
  }
  valuesPath = values.finalPath;
  figurePath = picture.finalPath;
  cause = moved ? movedNote : "";
  return ViewExport::saved;
}
