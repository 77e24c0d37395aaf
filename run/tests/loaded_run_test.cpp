#include "run/loaded_run.h"

#include <gtest/gtest.h>

#include <string>

#include "matrix/correlation.h"
#include "run/prepared_maps.h"

namespace {

const std::string examples = std::string(VESKAN_SOURCE_DIR) + "/examples/";

// A recording from its second second against a frame file given a rate of
// its own: each side keeps its time, and the two rates are a note.
RunRequest mixedRequest() {
  RunRequest request;
  RunRefusal refusal;
  const std::string file1 = examples + "rest.edf", file2 = examples + "rest1.asc", montage = examples + "1020.loc";
  const RunValues values{file1, file2, montage, "2", "1.5", "n", "40", "all", FrameCounting::batch};
  request.settings.start1 = {FrameStart::frame, 250};
  request.settings.preparation.rateHz = 500;
  EXPECT_EQ(checkRun(values, request, refusal), RunChecked::ok) << runRefusalText(refusal);
  return request;
}

TEST(LoadedRuns, EachFileKeepsItsTimeAndTheFiguresAreTimedAsTheFilesAre) {
  const RunRequest request = mixedRequest();
  LoadedRun run;
  SeriesFailure failure;
  ASSERT_EQ(loadRun(request, run, failure), SeriesLoad::ok) << describeSeriesFailure(failure, commandLineNames);
  EXPECT_FALSE(run.lockstep);
  EXPECT_EQ(runSeries(run, 1).frames, 40);
  EXPECT_EQ(runSeries(run, 2).frames, 400) << "file 2 reads every frame, alone";
  EXPECT_EQ(runTime(run, 1).samplingRate, 250);
  EXPECT_EQ(runTime(run, 1).firstFrame, 250);
  EXPECT_EQ(runTime(run, 2).samplingRate, 500) << "the rate given for frame files";
  EXPECT_EQ(runTime(run, 2).firstFrame, 0);
  // Said by whoever runs the load, each line led by its file's name.
  const std::vector<std::string> notes = runLoadNotes(run);
  ASSERT_FALSE(notes.empty());
  for (const std::string& note : notes)
    EXPECT_TRUE(note.starts_with(run.name1 + ": ") || note.starts_with(run.name2 + ": ")) << note;
  EXPECT_EQ(notes.back(), run.name2 + ": sampled at 500 Hz, file 1 at 250 Hz: frames are paired by their number, "
                                      "so a pair is not one moment of both");

  const FigureRequest figure = runFigureRequest(run);
  EXPECT_EQ(figure.horizontal.frames, 40);
  EXPECT_EQ(figure.vertical.frames, 400);
  EXPECT_EQ(figure.horizontal.samplingRate, 250);
  EXPECT_EQ(figure.horizontal.firstFrame, 250);
  EXPECT_EQ(figure.vertical.samplingRate, 500);
  EXPECT_EQ(figure.vertical.firstFrame, 0);

  const MapsFigureRequest maps = runMapsFigureRequest(run, 3, 7);
  EXPECT_EQ(maps.maps[0].fileName, "rest.edf");
  EXPECT_EQ(maps.maps[0].frame, 253) << "counted in the file";
  EXPECT_EQ(maps.maps[1].frame, 7);
  EXPECT_EQ(maps.maps[1].samplingRate, 500);
  EXPECT_FALSE(maps.polarityOn);
  EXPECT_EQ(maps.correlation, mapCorrelation(mapOf(runSeries(run, 1), 3), mapOf(runSeries(run, 2), 7),
                                             run.montage.usedChannels, false));
}

TEST(LoadedRuns, AFailedLoadNamesItsFileAndKeepsNoSeries) {
  RunRequest request = mixedRequest();
  request.name2 = examples + "none.asc";
  LoadedRun run;
  SeriesFailure failure;
  ASSERT_EQ(loadRun(request, run, failure), SeriesLoad::cannotOpen);
  EXPECT_EQ(runName(run, failure.file), request.name2);
  EXPECT_EQ(runSeries(run, 1).values, nullptr);
  EXPECT_EQ(runSeries(run, 2).values, nullptr);
}

// The microstates' maps come from the copy the load keeps when asked, or from
// a second reading of a run loaded without it, to the same bits: the used
// channels as prepared, less their mean in double under the average
// reference, every frame loaded even once the run keeps only its peaks.  A
// run on peaks that was not asked to keep the copy lets it go.
TEST(LoadedRuns, TheMicrostatesMapsAreTheLoadsOrASecondReadingsAlike) {
  RunRequest request = mixedRequest();
  request.settings.averageReference = true;
  LoadedRun plain, keeping;
  SeriesFailure failure;
  ASSERT_EQ(loadRun(request, plain, failure), SeriesLoad::ok);
  EXPECT_TRUE(plain.files[0].prepared.empty() && plain.files[1].prepared.empty()) << "kept only when asked";
  request.settings.keepPreparedMaps = true;
  ASSERT_EQ(loadRun(request, keeping, failure), SeriesLoad::ok);
  ASSERT_EQ(runKeepPrepared(plain, failure), SeriesLoad::ok);
  const std::size_t channels = keeping.montage.usedChannels.size();
  for (int file = 1; file <= 2; ++file) {
    SCOPED_TRACE(file);
    std::vector<double> fromLoad, fromReading;
    int frames = 0, readFrames = 0, notFinite = -1;
    ASSERT_EQ(runMicrostateMaps(keeping, file, fromLoad, frames, notFinite), RunMaps::ok);
    ASSERT_EQ(runMicrostateMaps(plain, file, fromReading, readFrames, notFinite), RunMaps::ok);
    EXPECT_EQ(frames, runSeries(keeping, file).frames);
    EXPECT_EQ(readFrames, frames);
    EXPECT_TRUE(fromLoad == fromReading);
    const float* prepared = keeping.files[std::size_t(file - 1)].prepared.data() + 5 * channels;
    double sum = 0;
    for (std::size_t c = 0; c < channels; ++c) sum = sum + double(prepared[c]);
    for (std::size_t c = 0; c < channels; ++c)
      EXPECT_EQ(fromLoad[5 * channels + c], double(prepared[c]) - sum / double(channels));
  }
  std::string cause;
  ASSERT_EQ(restrictRunToPeaks(keeping, 2, failure, cause), RunPeaks::ok) << cause;
  ASSERT_EQ(restrictRunToPeaks(plain, 2, failure, cause), RunPeaks::ok) << cause;
  EXPECT_EQ(keeping.kept, plain.kept);
  EXPECT_LT(runSeries(keeping, 1).frames, 40);
  std::vector<double> maps;
  int frames = 0, notFinite = -1;
  ASSERT_EQ(runMicrostateMaps(keeping, 1, maps, frames, notFinite), RunMaps::ok);
  EXPECT_EQ(frames, 40) << "every frame loaded";
  LoadedRun peaksOnly;
  request.settings.keepPreparedMaps = false;
  request.settings.gfpPeakDistance = 2;
  ASSERT_EQ(loadRun(request, peaksOnly, failure), SeriesLoad::ok);
  EXPECT_FALSE(peaksOnly.files[0].prepared.empty()) << "kept for finding the peaks";
  ASSERT_EQ(restrictRunToPeaks(peaksOnly, 2, failure, cause), RunPeaks::ok) << cause;
  EXPECT_EQ(peaksOnly.kept, keeping.kept);
  EXPECT_TRUE(peaksOnly.files[0].prepared.empty() && peaksOnly.files[1].prepared.empty()) << "let go after";
}

}  // namespace
