#include "run/loaded_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <utility>

#include "matrix/correlation.h"
#include "output/output_checks.h"
#include "run/prepared_maps.h"
#include "run/run_classes.h"
#include "testsupport/test_files.h"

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

// An average of epochs says of how many on the axis of its file in the
// matrix figure and under its frame in the maps figure, in the same words;
// a file read as it is says nothing of epochs.
TEST(LoadedRuns, AnAverageOfEpochsSaysOfHowManyOnBothFigures) {
  LoadedRun run;
  run.name1 = "rec.bdf";
  run.name2 = "rest.asc";
  run.montage = testMontage(3);
  for (LoadedSeries& file : run.files) {
    ASSERT_TRUE(mapSeriesMake(file.series, 8, 3));
    for (int k = 0; k < 24; ++k) file.series.values[k] = float(k % 5) - 2.0f;
  }
  EpochCounts counts;
  counts.brief = "ERP of 2 of 4 epochs (1 rejected, 1 off the end)";
  run.files[0].epochs = counts;
  const FigureRequest figure = runFigureRequest(run);
  EXPECT_NE(figure.horizontal.title.find(", ERP of 2 of 4 epochs (1 rejected, 1 off the end)"), std::string::npos)
      << figure.horizontal.title;
  EXPECT_EQ(figure.vertical.title.find("ERP"), std::string::npos) << figure.vertical.title;
  const MapsFigureRequest maps = runMapsFigureRequest(run, 1, 2);
  EXPECT_EQ(maps.maps[0].epochs, "ERP of 2 of 4 epochs (1 rejected, 1 off the end)");
  EXPECT_EQ(maps.maps[1].epochs, "");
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

// The maps of the files read a second time, unscaled, as the run's copy
// would hold them: what the copy the load keeps must equal.
void keepBySecondReading(LoadedRun& run) {
  const RunSettings& s = run.settings;
  const std::array<SeriesSource, 2> sources{SeriesSource{run.name1, s.start1, run.frames1},
                                            SeriesSource{run.name2, s.start2, run.frames2}};
  SeriesOptions options{run.lockstep ? SeriesOptions::Reading::lockstep : SeriesOptions::Reading::eachAlone,
                        s.averageReference, s.threads, false, s.preparation, commandLineNames};
  options.keepPrepared = true;
  std::array<LoadedSeries, 2> unscaled;
  SeriesFailure failure;
  ASSERT_EQ(loadSeries(sources, run.montage, options, unscaled, failure), SeriesLoad::ok);
  for (std::size_t i = 0; i < 2; ++i) run.files[i].prepared = std::move(unscaled[i].prepared);
}

// The microstates' maps come from the copy the load keeps when asked, to the
// bits of a second, unscaled reading: the used channels as prepared, less
// their mean in double under the average reference, every frame loaded even
// once the run keeps only its peaks.  A run on peaks that was not asked to
// keep the copy lets it go; one whose classes are asked keeps it for them; a
// run without the copy says so rather than find nothing.
TEST(LoadedRuns, TheMicrostatesMapsAreTheLoadsCopyOfTheMapsAsPrepared) {
  RunRequest request = mixedRequest();
  request.settings.averageReference = true;
  LoadedRun plain, keeping;
  SeriesFailure failure;
  ASSERT_EQ(loadRun(request, plain, failure), SeriesLoad::ok);
  EXPECT_TRUE(plain.files[0].prepared.empty() && plain.files[1].prepared.empty()) << "kept only when asked";
  {
    std::vector<double> maps;
    int frames = 0, notFinite = -1;
    std::string cause;
    EXPECT_EQ(runMicrostateMaps(plain, 1, maps, frames, notFinite), RunMaps::notKept);
    EXPECT_EQ(restrictRunToPeaks(plain, 2, cause), RunPeaks::notKept);
    EXPECT_TRUE(cause.starts_with(plain.name1 + ": ")) << cause;
    EXPECT_EQ(runSeries(plain, 1).frames, 40) << "the series as they were";
  }
  request.settings.keepPreparedMaps = true;
  ASSERT_EQ(loadRun(request, keeping, failure), SeriesLoad::ok);
  keepBySecondReading(plain);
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
  ASSERT_EQ(restrictRunToPeaks(keeping, 2, cause), RunPeaks::ok) << cause;
  ASSERT_EQ(restrictRunToPeaks(plain, 2, cause), RunPeaks::ok) << cause;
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
  ASSERT_EQ(restrictRunToPeaks(peaksOnly, 2, cause), RunPeaks::ok) << cause;
  EXPECT_EQ(peaksOnly.kept, keeping.kept);
  EXPECT_TRUE(peaksOnly.files[0].prepared.empty() && peaksOnly.files[1].prepared.empty()) << "let go after";
  LoadedRun classesOnPeaks;
  request.settings.classes.clusters = 3;
  ASSERT_EQ(loadRun(request, classesOnPeaks, failure), SeriesLoad::ok);
  ASSERT_EQ(restrictRunToPeaks(classesOnPeaks, 2, cause), RunPeaks::ok) << cause;
  EXPECT_EQ(classesOnPeaks.files[0].prepared, keeping.files[0].prepared) << "kept for the classes";
  EXPECT_EQ(classesOnPeaks.files[1].prepared, keeping.files[1].prepared);
}

}  // namespace

// Whether a run's two files are one, read from one frame for as many frames,
// is decided on the files, not their names: a link to file 1 is file 1.
TEST(LoadedRuns, BothFilesAreOneByTheFileTheStartAndTheFrames) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("veskan_one_file_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string file = examples + "rest1.asc", link = (dir / "link.asc").string();
  fs::create_symlink(file, link);
  const struct {
    std::string name2;
    FrameStart start2;
    FrameCount frames2;
    bool one;
  } cases[] = {
      {file, {}, 40, true},
      {link, {}, 40, true},
      {examples + "./rest1.asc", {}, 40, true},
      {examples + "rest2.asc", {}, 40, false},
      {file, {FrameStart::frame, 3}, 40, false},
      {file, {}, 39, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name2);
    LoadedRun run;
    run.name1 = file;
    run.name2 = c.name2;
    run.frames1 = 40;
    run.frames2 = c.frames2;
    run.settings.start2 = c.start2;
    EXPECT_EQ(runFilesAreOne(run, outputFileIdentity(run.name1), outputFileIdentity(run.name2)), c.one);
  }
  fs::remove_all(dir);
}
