#include "viewer/matrix_export.h"

#include <cstring>
#include <memory>

#include "output/atomic_file.h"
#include "output/matrix_output.h"
#include "viewer/matrix_screen.h"
#include "viewer/view_export.h"

namespace {
std::string npyName(const std::string& stem, int number) { return stem + "-veskan-" + std::to_string(number) + ".npy"; }
std::string pngName(const std::string& stem, int number) { return stem + "-veskan-" + std::to_string(number) + ".png"; }

std::string why(const AtomicFile& f) { return std::strerror(f.error != 0 ? f.error : EIO); }
}  // namespace

MatrixExport exportMatrix(const MatrixView& view, const Montage& montage, std::int16_t paletteIndex,
                          float enhancement, bool polarityOn, bool averageReference, int threads,
                          const std::string& exportDirectory) {
  MatrixExport result;
  const int frames = view.frameCount;
  bool moved = false;
  const std::string stem = exportStem(view.fileName1, exportDirectory, &moved);
  AtomicFile values, figureFile;
  struct Cleanup {
    AtomicFile &a, &b;
    ~Cleanup() {
      atomicFileAbandon(a);
      atomicFileAbandon(b);
    }
  } cleanup{values, figureFile};
  if (!atomicFileOpen(values, stem + ".npy") || !atomicFileOpen(figureFile, stem + ".png")) {
    result.problem = "cannot write beside " + stem + ": " + why(values.error != 0 ? values : figureFile);
    return result;
  }
  std::unique_ptr<FigureWriter, void (*)(FigureWriter*)> figure(
      figureBegin(matrixFigureRequest(view.fileName1, view.fileName2, frames, frames, paletteIndex, enhancement,
                                      polarityOn, averageReference)),
      figureRelease);
  const MapSeries &series1 = *view.series1, &series2 = *view.series2;
  const bool fits = frames > 0 && frames <= series1.frames && frames <= series2.frames &&
                    series1.channels == montage.channelCount && series2.channels == montage.channelCount;
  int writeError = 0;
  std::string cause;
  const MatrixOutput output =
      figure && fits
          ? writeMatrixOutput({series1.values, frames, series2.values, frames, montage.channelCount,
                               montage.usedChannels, polarityOn, threads, values.file, ValuesFormat::npy,
                               figure.get(), nullptr},
                              writeError, cause)
          : MatrixOutput::noMemory;
  if (output == MatrixOutput::noMemory || output == MatrixOutput::mismatched) {
    result.problem = "out of memory";
    return result;
  }
  int error = 0;
  if (output != MatrixOutput::ok || !figureFinish(figure.release(), FigureFormat::png, figureFile.file, error)) {
    result.problem = "cannot write beside " + stem + ": " + std::strerror(error != 0 ? error : EIO);
    return result;
  }
  if (!atomicFileCommitUnique(values, npyName, stem)) {
    result.problem = "cannot write " + values.finalPath + ": " + why(values);
    return result;
  }
  if (!atomicFileCommitUnique(figureFile, pngName, stem)) {
    result.problem = "cannot write " + figureFile.finalPath + ": " + why(figureFile);
    return result;
  }
  result.ok = true;
  if (moved) result.note = "the directory of file 1 cannot be written: saved in the current directory";
  result.valuesPath = values.finalPath;
  result.figurePath = figureFile.finalPath;
  return result;
}
