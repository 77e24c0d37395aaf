#include "viewer/matrix_export.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "output/atomic_file.h"
#include "output/matrix_output.h"
#include "viewer/matrix_screen.h"
#include "viewer/view_export.h"

namespace {
std::string npyName(const std::string& stem, int number) { return stem + "-veskan-" + std::to_string(number) + ".npy"; }
std::string pngName(const std::string& stem, int number) { return stem + "-veskan-" + std::to_string(number) + ".png"; }
std::string mapsName(const std::string& stem, int number) {
  return stem + "-veskan-maps-" + std::to_string(number) + ".png";
}

std::string why(const AtomicFile& f) { return std::strerror(f.error != 0 ? f.error : EIO); }
}  // namespace

MatrixExport exportMaps(const LoadedRun& run, int column, int row, std::string& figurePath, std::string& cause) {
  bool moved = false;
  const std::string stem = exportStem(run.name1, run.settings.exportDirectory, &moved);
  AtomicFile file;
  if (atomicFileOpen(file, stem + ".png") != AtomicFileResult::done) {
    cause = "cannot write beside " + stem + ": " + why(file);
    return MatrixExport::cannotWrite;
  }
  int systemError = 0;
  switch (mapsFigureWrite(runMapsFigureRequest(run, column, row), FigureFormat::png, file.file, systemError)) {
    case MapsFigureWrite::written: break;
    case MapsFigureWrite::noMemory: cause = "out of memory"; return MatrixExport::noMemory;
    case MapsFigureWrite::gridNotDrawable:
    case MapsFigureWrite::noFormat: cause = "the montage's grid cannot be drawn"; return MatrixExport::cannotWrite;
    case MapsFigureWrite::cannotWrite:
      cause = "cannot write beside " + stem + ": " + std::strerror(systemError);
      return MatrixExport::cannotWrite;
  }
  if (atomicFileCommitUnique(file, mapsName, stem) != AtomicFileResult::done) {
    cause = "cannot write " + file.finalPath + ": " + why(file);
    return MatrixExport::cannotWrite;
  }
  figurePath = file.finalPath;
  cause = moved ? movedNote : "";
  return MatrixExport::saved;
}

MatrixExport exportMatrix(const LoadedRun& run, std::string& valuesPath, std::string& figurePath, std::string& cause) {
  const Montage& montage = run.montage;
  const RunSettings& settings = run.settings;
  const MapSeries &series1 = runSeries(run, 1), &series2 = runSeries(run, 2);
  const int frames = series1.frames;
  bool moved = false;
  const std::string stem = exportStem(run.name1, settings.exportDirectory, &moved);
  AtomicFile values, figureFile;
  if (atomicFileOpen(values, stem + ".npy") != AtomicFileResult::done ||
      atomicFileOpen(figureFile, stem + ".png") != AtomicFileResult::done) {
    cause = "cannot write beside " + stem + ": " + why(values.error != 0 ? values : figureFile);
    return MatrixExport::cannotWrite;
  }
  const FigureRequest request = matrixFigureRequestOf(runSide(run, 1), runSide(run, 2), frames, frames, settings);
  std::unique_ptr<FigureWriter, void (*)(FigureWriter*)> figure(figureBegin(request), figureAbandon);
  if (!(frames > 0 && frames <= series1.frames && frames <= series2.frames &&
        series1.channels == montage.channelCount && series2.channels == montage.channelCount)) {
    cause = "the series do not hold the view's frames in the montage's channels";
    return MatrixExport::mismatched;
  }
  int systemError = 0;
  const MatrixOutput output =
      figure ? writeMatrixOutput({series1.values, frames, series2.values, frames, montage.channelCount,
                                  montage.usedChannels, settings.polarityOn, settings.threads, values.file,
                                  ValuesFormat::npy, figure.get(), nullptr, values.descriptor},
                                 systemError, cause)
             : MatrixOutput::noMemory;
  switch (output) {
    case MatrixOutput::ok: break;
    case MatrixOutput::noMemory: cause = "out of memory"; return MatrixExport::noMemory;
    case MatrixOutput::mismatched: cause = "the series do not fit together: " + cause; return MatrixExport::mismatched;
    // A values file that could not be written is told with the system's
    // cause (a full disk as such).
    case MatrixOutput::cannotWrite:
      cause = "cannot write beside " + stem + ": " + std::strerror(systemError != 0 ? systemError : EIO);
      return MatrixExport::cannotWrite;
  }
  if (const PageWrite written = figureEnd(figure.release(), FigureFormat::png, figureFile.file, systemError);
      written != PageWrite::written) {
    cause = "cannot write beside " + stem + ": " + pageWriteReason(written, systemError);
    return MatrixExport::cannotWrite;
  }
  for (auto [file, name] : {std::pair{&values, &npyName}, std::pair{&figureFile, &pngName}}) {
    if (atomicFileCommitUnique(*file, name, stem) != AtomicFileResult::done) {
      cause = "cannot write " + file->finalPath + ": " + why(*file);
      return MatrixExport::cannotWrite;
    }
  }
  valuesPath = values.finalPath;
  figurePath = figureFile.finalPath;
  cause = moved ? movedNote : "";
  return MatrixExport::saved;
}
