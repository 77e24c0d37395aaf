#include "series/epochs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "series/load_series.h"

namespace {

const std::string dataDir = VESKAN_SOURCE_DIR "/recordings/tests/data/";

// An average MNE made (make_events.py): the epoching and what came of it.
struct ExpectedErp {
  std::string file, codes, baseline, reject;
  double tmin = 0, tmax = 0, firstMs = 0;
  std::int64_t kept = 0, frames = 0;
  std::vector<double> values;  // frame-major, microvolts
};

std::vector<ExpectedErp> expectedErps() {
  std::vector<ExpectedErp> all;
  std::ifstream in(dataDir + "events_expected.txt");
  std::string line;
  bool inErp = false;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "ERP") {
      ExpectedErp& e = all.emplace_back();
      words >> e.file >> e.codes >> e.tmin >> e.tmax >> e.baseline >> e.reject;
      inErp = true;
    } else if (key == "KEPT") {
      words >> all.back().kept;
    } else if (key == "TIMES") {
      words >> all.back().firstMs >> all.back().frames;
    } else if (inErp) {
      std::istringstream numbers(line);
      for (double v; numbers >> v;) all.back().values.push_back(v);
    }
  }
  return all;
}

// The request as the command line would make it of the same words.
EpochRequest requestOf(const ExpectedErp& e) {
  EpochRequest request;
  std::string why;
  std::ostringstream window;
  window << e.codes << ':' << e.tmin << ':' << e.tmax;
  EXPECT_TRUE(parseEpochWindow(window.str(), request, why)) << why;
  // "start:0" is MNE's (None, 0): from the window's start.
  const std::string baseline = e.baseline.starts_with("start:") ? e.baseline.substr(5) : e.baseline;
  EXPECT_TRUE(parseEpochBaseline(baseline, request, why)) << why;
  if (e.reject != "none") {
    EXPECT_TRUE(parseEpochReject(e.reject, request, why)) << why;
  }
  return request;
}

Montage allChannels(int count) {
  Montage montage;
  montage.channelCount = std::int16_t(count);
  montage.assignment.assign(std::size_t(count), 0);
  montageFindUsedChannels(montage);
  return montage;
}

TEST(Epochs, AveragesAsMne) {
  const std::vector<ExpectedErp> expected = expectedErps();
  ASSERT_EQ(expected.size(), 6u);
  for (const ExpectedErp& e : expected) {
    SCOPED_TRACE(e.file + " " + e.codes + " " + e.baseline + " " + e.reject);
    const int channels = int(e.values.size() / std::size_t(e.frames));
    ASSERT_EQ(e.values.size(), std::size_t(e.frames) * std::size_t(channels));
    SeriesOptions options;
    options.scaled = false;
    options.preparation.epochs[0] = requestOf(e);
    LoadedSeries loaded;
    SeriesFailure failure;
    ASSERT_EQ(loadOneSeries({dataDir + e.file, {}, std::nullopt}, allChannels(channels), options, loaded, failure),
              SeriesLoad::ok)
        << describeSeriesFailure(failure, {"--high-pass", "--low-pass", "--rate", "--demean", "--exclude=", ",", ""});
    ASSERT_TRUE(loaded.epochs);
    EXPECT_EQ(loaded.epochs->kept, e.kept);
    ASSERT_EQ(loaded.series.frames, e.frames);
    EXPECT_NEAR(double(loaded.firstFrame) * 1000 / *loaded.samplingRate, e.firstMs, 1e-3);
    double scale = 0;
    for (const double v : e.values) scale = std::max(scale, std::fabs(v));
    for (std::size_t k = 0; k < e.values.size(); ++k)
      ASSERT_NEAR(loaded.series.values[k], e.values[k], 4e-7 * scale) << "value " << k;
  }
}

TEST(Epochs, OptionWords) {
  struct Case {
    const char* window;
    bool ok;
    double tmin, tmax;
    std::size_t conditions;
  };
  const Case cases[] = {
      {"1,2:-100ms:500ms", true, -0.1, 0.5, 2},  {"stim/A:-0.2:0.8", true, -0.2, 0.8, 1},
      {"Stimulus/S  1:0s:1s", true, 0, 1, 1},    {"1:-5ms:-5ms", true, -0.005, -0.005, 1},
      {"1:500ms:-100ms", false, 0, 0, 0},        {"1:-100ms", false, 0, 0, 0},
      {":-100ms:500ms", false, 0, 0, 0},         {"1,,2:0:1", false, 0, 0, 0},
      {"1:-100us:500ms", false, 0, 0, 0},        {"1:nan:1", false, 0, 0, 0},
      {"1:-1e300:1", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EpochRequest request;
    std::string why;
    ASSERT_EQ(parseEpochWindow(c.window, request, why), c.ok) << c.window;
    if (!c.ok) {
      EXPECT_FALSE(why.empty());
      continue;
    }
    EXPECT_DOUBLE_EQ(request.tmin, c.tmin) << c.window;
    EXPECT_DOUBLE_EQ(request.tmax, c.tmax) << c.window;
    EXPECT_EQ(request.conditions.size(), c.conditions) << c.window;
  }
  EpochRequest request;
  std::string why;
  EXPECT_TRUE(parseEpochBaseline(":0", request, why));
  EXPECT_FALSE(request.baselineStart);
  EXPECT_EQ(request.baselineEnd, 0.0);
  EXPECT_TRUE(parseEpochBaseline("none", request, why));
  EXPECT_EQ(request.baseline, EpochRequest::Baseline::none);
  for (const char* bad : {"0", "1:0", "a:b", ""}) EXPECT_FALSE(parseEpochBaseline(bad, request, why)) << bad;
  for (const char* bad : {"0", "-5", "x", "inf"}) EXPECT_FALSE(parseEpochReject(bad, request, why)) << bad;
}

// A ramp of 20 frames on two channels, events at 2, 10 and 18 (codes 1, 2, 1).
TEST(Epochs, RefusesWhatCannotBeAveraged) {
  std::vector<float> values;
  for (int f = 0; f < 20; ++f) values.insert(values.end(), {float(f), float(f % 2 ? 50 : 0)});
  const std::vector<RecordingEvent> events = {{2, 0, 1, ""}, {10, 0, 2, "two"}, {18, 0, 1, ""}};
  const auto average = [&](const char* window, const char* baseline, double reject, std::string& cause) {
    EpochRequest request;
    EXPECT_TRUE(parseEpochWindow(window, request, cause)) << cause;
    if (baseline) {
      EXPECT_TRUE(parseEpochBaseline(baseline, request, cause)) << cause;
    }
    request.rejectMicrovolts = reject;
    std::vector<float> out;
    EpochCounts counts;
    return averageEpochs(values.data(), 20, 2, 10.0, events, {0, 1}, {"A", "B"}, request, out, counts, cause);
  };
  struct Case {
    const char* window;
    const char* baseline;
    double reject;
    EpochResult result;
    const char* words;
  };
  const Case cases[] = {
      {"3:-0.1:0.1", nullptr, 0, EpochResult::noSuchCondition, "code 3 does not occur; its events are 1 (2), 2 two (1)"},
      {"three:-0.1:0.1", nullptr, 0, EpochResult::noSuchCondition, "description 'three' does not occur"},
      {"1:-1:1.5", nullptr, 0, EpochResult::windowTooLong, "longer than the recording (20 frames at 10 Hz)"},
      {"1:-0.1:0.1", "-0.5:0", 0, EpochResult::badBaseline, "the baseline of -500 to 0 ms is not within"},
      {"1:-0.3:0.3", nullptr, 0, EpochResult::noEpoch, "0 epochs of 2 kept (2 run off the recording)"},
      {"two:-0.1:0.1", nullptr, 10, EpochResult::noEpoch, "1 rejected: peak-to-peak above 10 \xC2\xB5V (first on B)"},
      {"two,1:-0.2:0.1", nullptr, 60, EpochResult::ok, ""},
  };
  for (const Case& c : cases) {
    std::string cause;
    EXPECT_EQ(average(c.window, c.baseline, c.reject, cause), c.result) << c.window;
    EXPECT_NE(cause.find(c.words), std::string::npos) << c.window << ": " << cause;
  }
}

}  // namespace

TEST(Epochs, WindowsBeyondAnyRecordingAreRefused) {
  const std::vector<float> values(40, 1.0f);
  const std::vector<RecordingEvent> events = {{5, 0, 1, ""}};
  for (const double rate : {1e12, 1e300}) {
    EpochRequest request;
    std::string cause;
    ASSERT_TRUE(parseEpochWindow("1:1e8:1e8", request, cause));
    std::vector<float> out;
    EpochCounts counts;
    EXPECT_EQ(averageEpochs(values.data(), 20, 2, rate, events, {0, 1}, {"A", "B"}, request, out, counts, cause),
              EpochResult::windowTooLong)
        << rate;
  }
}
