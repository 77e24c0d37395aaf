#include "batch/legend.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "output/atomic_file.h"
#include "output/figure.h"
#include "output/matrix_figure.h"
#include "output/output_checks.h"

BatchStatus writeLegend(const LegendRequest& r) {
  const FigureFormat format = figureFormatOf(r.path);
  if (format == FigureFormat::none) {
    std::fprintf(stderr, "veskan: %s: --legend writes .png, .svg or .pdf files\n", r.path.c_str());
    return BatchStatus::badRequest;
  }
  RunSettings settings;
  if (const BatchStatus checked = checkColourSettings(r.colours, settings); checked != BatchStatus::done)
    return checked;

  // The figure's colour bar, so that legend and figure always agree.
  FigureRequest request = matrixFigureRequest("", "", 1, 1, settings.paletteIndex, settings.enhancement,
                                              settings.polarityOn, false, r.figureColours);
  const FigureColours& chosen = r.figureColours;
  const std::string map = chosen.mapGiven && chosen.map.table
                              ? chosen.map.name
                              : "Palette " + std::to_string((chosen.mapGiven ? chosen.map.palette
                                                                             : settings.paletteIndex) + 1);
  char title[160];
  std::snprintf(title, sizeof title, "%s\nenhancement %g\npolarity %s", map.c_str(), double(settings.enhancement),
                settings.polarityOn ? "on" : "off");
  request.title = title;

  if (const OutputCheckResult checked = outputFileCheck(r.path); checked.check != OutputCheck::writable) {
    std::fprintf(stderr, "veskan: %s: cannot write: %s\n", r.path.c_str(), outputCheckWords(checked).c_str());
    return BatchStatus::failed;
  }
  atomicFileCleanUpOnSignals();
  AtomicFile out;
  const auto cannotWrite = [&r](const char* reason) {
    std::fprintf(stderr, "veskan: %s: cannot write: %s\n", r.path.c_str(), reason);
    return BatchStatus::failed;
  };
  if (atomicFileOpen(out, r.path) != AtomicFileResult::done)
    return cannotWrite(std::strerror(out.error != 0 ? out.error : EIO));
  int systemError = 0;
  if (const PageWrite written = legendWrite(request, format, out.file, systemError); written != PageWrite::written)
    return cannotWrite(pageWriteReason(written, systemError));
  if (atomicFileCommit(out) != AtomicFileResult::done)
    return cannotWrite(std::strerror(out.error != 0 ? out.error : EIO));
  return BatchStatus::done;
}
