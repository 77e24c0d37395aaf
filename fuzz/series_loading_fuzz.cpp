// The loading of two data sets: two arbitrary frame files read together or
// each on its own, into series that grow with what the files hold, and the
// matrix of the loaded series through the NPY writer.
//
// Either file may be a recording, read through the recording reader.  File 1
// is also read alone and unscaled, as the Python module reads a file: the
// frames it gives must be those the load of both gave it on its own.
//
// Input: one header byte (bit 0: each file on its own, bits 1-6: a frame
// limit, 0 for all, bit 7: the average reference), then file 1 and file 2
// separated by the line "##".
#include <cmath>
#include <cstdio>

#include "run/run_settings.h"
#include "series/load_series.h"
#include "fuzz/harness.h"
#include "output/matrix_files.h"
#include "matrix/correlation.h"

namespace {
HarnessFile files[2];
}  // namespace

// Loading never changes a drive, a directory or the screen: the drive table and
// the program's start-up state are set up once, here, after the two files
// exist, and the files are rewritten in place, so that the drive layer's
// listing of the directory stays valid from one input to the next.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  harnessInitialise();
  const std::string& dir = harnessDirectory();
  const char* const names[] = {"/file1.asc", "/file2.asc"};
  for (int i = 0; i < 2; ++i) {
    files[i].path = dir + names[i];
    harnessRewriteFile(files[i], "");
  }
  harnessReset("C=" + dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The last byte: what is done to the channels (a filter, the means, a rate for them).
  const std::uint8_t how = data[size - 1];
  SeriesPreparation preparation;
  if (how & 1) preparation.band.highPassHz = 1;
  if (how & 2) preparation.band.lowPassHz = 30;
  preparation.demean = how & 4;
  if (how & 8) preparation.rateHz = (how & 16) ? 40 : 250;  // at 40 Hz the low-pass edge lies beyond its half
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 2);
  harnessRewriteFile(files[0], harnessNextPart(rest));
  harnessRewriteFile(files[1], rest);
  const bool alone = data[0] & 1;
  const bool averageReference = data[0] & 0x80;
  const int limitBits = (data[0] & 0x7F) >> 1;
  const std::optional<std::int64_t> limit =
      limitBits == 0 ? std::nullopt : std::optional<std::int64_t>(limitBits);
  const Montage montage = harnessSmallMontage({0, 2, -1, 8});
  std::array<LoadedSeries, 2> loaded;
  const LoadedSeries &s1 = loaded[0], &s2 = loaded[1];
  SeriesFailure failure;
  // Named as the program names files: the harness maps drive C: onto its directory.
  const std::array<SeriesSource, 2> sources{SeriesSource{"C:\\FILE1.ASC", {}, limit},
                                            SeriesSource{"C:\\FILE2.ASC", {}, limit}};
  const SeriesOptions options{alone ? SeriesOptions::Reading::eachAlone : SeriesOptions::Reading::lockstep,
                              averageReference, 1, true, preparation, commandLineNames};
  const bool bothLoaded = loadSeries(sources, montage, options, loaded, failure) == SeriesLoad::ok;
  LoadedSeries one;
  SeriesFailure oneFailure;
  SeriesOptions unscaled = options;
  unscaled.reading = SeriesOptions::Reading::eachAlone;
  unscaled.scaled = false;
  const SeriesLoad oneLoad = loadOneSeries(sources[0], montage, unscaled, one, oneFailure);
  if (oneLoad == SeriesLoad::ok ? alone && bothLoaded && one.series.frames != s1.series.frames
                                : oneFailure.file != 1 || describeSeriesFailure(oneFailure, commandLineNames).empty())
    std::abort();
  one = LoadedSeries{};
  if (bothLoaded) {
    if (s1.series.frames < 1 || s2.series.frames < 1) std::abort();
    if (!alone && s1.series.frames != s2.series.frames) std::abort();
    if (limit && (s1.series.frames > *limit || s2.series.frames > *limit)) std::abort();
    std::FILE* sink = std::fopen("/dev/null", "wb");
    int systemError = 0;
    if (npyWriteHeader(sink, s2.series.frames, s1.series.frames, systemError) != ValuesWrite::written) std::abort();
    for (int i = 0; i < s2.series.frames; ++i)
      for (int j = 0; j < s1.series.frames; ++j) {
        const float c = float(mapCorrelation(mapOf(s1.series, j), mapOf(s2.series, i), montage.usedChannels, true));
        // Frame files hold only finite numbers; centred and scaled they stay finite.
        if (averageReference && !std::isfinite(c)) std::abort();
        if (npyWriteRow(sink, &c, 1, systemError) != ValuesWrite::written) std::abort();
      }
    std::fclose(sink);
  } else if (failure.kind == SeriesLoad::ok || failure.file < 1 || failure.file > 2 ||
             describeSeriesFailure(failure, commandLineNames).empty()) {
    std::abort();
  }
  return 0;
}
