#include "shell/batch_command.h"

#include <cstdio>

#include "batch/batch.h"
#include "batch/legend.h"
#include "batch/events_csv.h"
#include "viewer/matrix_picture.h"

int runBatchCommand(const CommandLine& line) {
  // presets[0] is the program name.
  const std::size_t count = line.presets.size() - 1;
  if (count < 4 || count > 6) {
    std::fprintf(stderr, "veskan: --batch needs FILE1 FILE2 FRAMES MONTAGE [PALETTE [ENHANCEMENT]] (see --help)\n");
    return int(BatchStatus::badRequest);
  }
  if (line.batchValues.empty() && line.batchFigure.empty() && line.batchPicture.empty() && line.mapsFigure.empty() &&
      !microstatesWanted(line.microstates)) {
    std::fprintf(stderr, "veskan: --batch needs at least one of --values, --figure, --picture and --maps-figure\n");
    return int(BatchStatus::badRequest);
  }
  BatchRequest r;
  r.file1 = line.presets[1];
  r.file2 = line.presets[2];
  r.frames = line.presets[3];
  r.montage = line.presets[4];
  // Read as the form reads its fields; the batch run checks them in the form's order.
  if (count >= 5) r.colours.palette = line.presets[5];
  if (count >= 6) r.colours.enhancement = line.presets[6];
  r.colours.polarity = line.batchPolarity;
  r.frames2 = line.batchFrames2;
  r.valuesPath = line.batchValues;
  r.figurePath = line.batchFigure;
  r.picturePath = line.batchPicture;
  r.settings = commandLineSettings(line);
  r.mapsFigurePath = line.mapsFigure;
  r.pair1 = line.pair1;
  r.pair2 = line.pair2;
  r.microstates = line.microstates;
  r.eventsPath = line.eventsPath;
  r.matrixScreen = writeMatrixScreenPng;
  // The events are read before anything else is checked, as they always
  // were; batch mode writes them with its other outputs, all or none.
  std::string cause;
  if (!line.eventsPath.empty() && eventsReadable({r.file1, r.file2}, cause) != EventsResult::done) {
    std::fprintf(stderr, "veskan: %s\n", cause.c_str());
    return int(BatchStatus::failed);
  }
  return int(runBatch(r));
}

int runLegendCommand(const CommandLine& line) {
  // The count is unsigned: an empty presets would wrap to a huge value and be refused below as too
  // many. A count of 0 is valid and leaves both colour texts at the defaults of LegendRequest.
  const std::size_t count = line.presets.size() - 1;
  if (count > 2) {
    std::fprintf(stderr, "veskan: --legend takes at most PALETTE and ENHANCEMENT (see --help)\n");
    return int(BatchStatus::badRequest);
  }
  LegendRequest r;
  r.path = line.legend;
  if (count >= 1) r.colours.palette = line.presets[1];
  if (count >= 2) r.colours.enhancement = line.presets[2];
  r.colours.polarity = line.batchPolarity;
  r.figureColours = line.figureColours;
  return int(writeLegend(r));
}
