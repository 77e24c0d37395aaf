#include "series/butterworth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// The blocks of the fixture that scipy wrote (make_butterworth.py), by name.
std::map<std::string, std::vector<float>> scipyFixture(double& rate) {
  std::ifstream in(std::string(VESKAN_SOURCE_DIR) + "/series/tests/data/butterworth.txt");
  std::string word;
  in >> word >> rate;
  std::map<std::string, std::vector<float>> blocks;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream header(line);
    std::string name, part;
    std::size_t count = 0;
    header >> name;
    while (header >> part) {
      if (header.peek() == EOF && std::istringstream(part) >> count) break;
      name += " " + part;
    }
    std::vector<float>& values = blocks[name];
    for (std::size_t i = 0; i < count && std::getline(in, line); ++i) values.push_back(std::stof(line));
  }
  return blocks;
}

std::vector<float> filtered(const std::vector<float>& input, FilterBand band, double rate) {
  std::vector<FilterSection> sections;
  FilterFault fault;
  EXPECT_EQ(designButterworth(band, rate, sections, fault), FilterDesign::designed);
  std::vector<double> samples(input.begin(), input.end());
  EXPECT_EQ(filterForwardBackward(sections, samples), FilterRun::filtered);
  return std::vector<float>(samples.begin(), samples.end());
}

// Low-, high- and band-pass against scipy, on a channel whose offset is
// hundreds of times its variation, as off a DC-coupled amplifier (where the
// order of rounding shows most), and a channel one sample longer than the
// band-pass padding: the same float for every sample.
TEST(Butterworth, MatchesScipyBitForBit) {
  double rate = 0;
  const auto fixture = scipyFixture(rate);
  ASSERT_EQ(rate, 256.0);
  const std::vector<float>& input = fixture.at("input");
  ASSERT_EQ(input.size(), 700u);
  struct Case {
    std::string name;
    FilterBand band;
    const std::vector<float>* input;
  };
  const Case cases[] = {
      {"filtered 0.5 0", {0.5, 0}, &input},   {"filtered 0 30", {0, 30}, &input},
      {"filtered 1 40", {1, 40}, &input},     {"filtered 0.1 127", {0.1, 127}, &input},
      {"filtered-short 1 40", {1, 40}, &fixture.at("short")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float>& expected = fixture.at(c.name);
    const std::vector<float> ours = filtered(*c.input, c.band, rate);
    ASSERT_EQ(ours.size(), expected.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      if (ours[i] != expected[i] && differ++ == 0)
        ADD_FAILURE() << "sample " << i << ": " << ours[i] << " against " << expected[i];
    }
    EXPECT_EQ(differ, 0u);
  }
}

// The looks at a stop request fall between samples: a run that is never
// told to stop gives the bits of one without a request; one told to stop at
// a look ends there.
TEST(Butterworth, LooksAtAStopRequestWithoutChangingABit) {
  std::vector<FilterSection> sections;
  FilterFault fault;
  ASSERT_EQ(designButterworth({1, 40}, 250, sections, fault), FilterDesign::designed);
  // Several looks in each pass.
  std::vector<double> plain(std::size_t{1} << 20);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = 300 + std::sin(double(i) * 0.05) + double(i % 7);
  std::vector<double> looked = plain;
  ASSERT_EQ(filterForwardBackward(sections, plain), FilterRun::filtered);
  int looks = 0;
  ASSERT_EQ(filterForwardBackward(sections, looked, [&looks] { return ++looks, false; }), FilterRun::filtered);
  EXPECT_GE(looks, 6);
  EXPECT_EQ(std::memcmp(plain.data(), looked.data(), plain.size() * sizeof(double)), 0);
  for (const int stopAt : {1, looks}) {
    int asked = 0;
    EXPECT_EQ(filterForwardBackward(sections, looked, [&] { return ++asked == stopAt; }), FilterRun::stopped);
    EXPECT_EQ(asked, stopAt);
  }
}

TEST(Butterworth, RefusesWhatCannotBeFiltered) {
  struct Case {
    FilterBand band;
    double rate;
    FilterDesign result;
    const char* cause;
  };
  const Case cases[] = {
      {{1, 0}, 0, FilterDesign::noRate, "a filter needs the sampling rate"},
      {{0, 128}, 256, FilterDesign::badFrequency,
       "--low-pass=128 Hz lies outside 0 to 128 Hz, half the sampling rate of 256 Hz"},
      {{-1, 0}, 256, FilterDesign::badFrequency,
       "--high-pass=-1 Hz lies outside 0 to 128 Hz, half the sampling rate of 256 Hz"},
      {{NAN, 0}, 256, FilterDesign::badFrequency,
       "--high-pass=nan Hz lies outside 0 to 128 Hz, half the sampling rate of 256 Hz"},
      {{40, 40}, 256, FilterDesign::badFrequency, "--high-pass=40 Hz is not below --low-pass=40 Hz"},
      {{50, 1}, 256, FilterDesign::badFrequency, "--high-pass=50 Hz is not below --low-pass=1 Hz"},
  };
  for (const Case& c : cases) {
    std::vector<FilterSection> sections;
    FilterFault fault;
    EXPECT_EQ(designButterworth(c.band, c.rate, sections, fault), c.result) << c.cause;
    // Worded with the command line's names and with the Python module's.
    EXPECT_EQ(filterFaultText(fault, "--high-pass", "--low-pass"), c.cause);
    std::string keywords = c.cause;
    for (const auto& [option, keyword] :
         {std::pair<std::string_view, std::string_view>{"--high-pass", "high_pass"}, {"--low-pass", "low_pass"}})
      for (std::size_t at = keywords.find(option); at != std::string::npos; at = keywords.find(option))
        keywords.replace(at, option.size(), keyword);
    EXPECT_EQ(filterFaultText(fault, "high_pass", "low_pass"), keywords);
    EXPECT_TRUE(sections.empty());
  }
  // A channel no longer than the padding is left as it is.
  std::vector<FilterSection> sections;
  FilterFault fault;
  ASSERT_EQ(designButterworth({1, 40}, 256, sections, fault), FilterDesign::designed);
  ASSERT_EQ(filterPadding(sections), 27u);
  std::vector<double> samples(27, 5.0);
  EXPECT_EQ(filterForwardBackward(sections, samples), FilterRun::tooShort);
  EXPECT_EQ(samples, std::vector<double>(27, 5.0));
}

}  // namespace
