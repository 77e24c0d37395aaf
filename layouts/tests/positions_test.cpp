#include "layouts/positions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "layouts/placement.h"

namespace {

const std::string dataDirectory = std::string(VESKAN_SOURCE_DIR) + "/layouts/tests/data/";

// Every fixture holds Fp1, Cz, T8 and O2 (and perhaps a fiducial or a channel
// without a position, both left out); projected they lie here.
TEST(PositionFiles, EachFormatGivesTheSameElectrodes) {
  constexpr double quarter = std::numbers::pi / 2;
  const double c72 = std::cos(72 * std::numbers::pi / 180), s72 = std::sin(72 * std::numbers::pi / 180);
  const std::vector<std::pair<std::string, PlanePoint>> expected = {
      {"Fp1", {-c72 * quarter, s72 * quarter}}, {"Cz", {0, 0}}, {"T8", {quarter, 0}}, {"O2", {c72 * quarter, -s72 * quarter}}};
  for (const char* name : {"four.elc", "four.sfp", "four.ced", "four.locs", "four.xyz", "four.bvef", "four.vhdr"}) {
    SCOPED_TRACE(name);
    std::vector<ElectrodePosition> electrodes;
    ASSERT_EQ(readPositionsFile(dataDirectory + name, electrodes), PositionsRead::ok);
    ASSERT_EQ(electrodes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(electrodes[i].label, expected[i].first);
      const PlanePoint p = projectPosition(electrodes[i]);
      EXPECT_NEAR(p.x, expected[i].second.x, 2e-3) << expected[i].first;
      EXPECT_NEAR(p.y, expected[i].second.y, 2e-3) << expected[i].first;
    }
  }
}

TEST(PositionFiles, FailuresAreNamed) {
  std::vector<ElectrodePosition> electrodes;
  EXPECT_EQ(readPositionsFile(dataDirectory + "missing.elc", electrodes), PositionsRead::cannotOpen);
  EXPECT_EQ(readPositionsFile(dataDirectory, electrodes), PositionsRead::unknownFormat);
  EXPECT_EQ(readPositionsFile(dataDirectory + "make_fixtures.py", electrodes), PositionsRead::unknownFormat);
  EXPECT_EQ(readPositionsFile(dataDirectory + "four.ced/", electrodes), PositionsRead::unknownFormat);
}

TEST(PositionFiles, BadEntriesAreLeftOutAndTheRestKept) {
  struct Case {
    PositionsFormat format;
    const char* text;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      // Not numbers, infinities, the centre itself, a repeated label (any case), fiducials.
      {PositionsFormat::sfp, "A 1 0 0\nB x 0 1\nC inf 0 1\nD 0 0 0\nE 0 1 0\na 0 0 1\nFidT9 -1 0 0\nNz 0 1 -0.1\n",
       {"A", "E", "Nz"}},
      // More positions than labels, a line of two numbers.
      {PositionsFormat::elc, "Positions\n1 0 0\n0 1\n0 1 0\n0 0 1\nLabels\nA B\n", {"A", "B"}},
      // Inline labels.
      {PositionsFormat::elc, "Positions\nA : 1 0 0\nB:0 1 0\nLabels\n", {"A", "B"}},
      // A label that would start the layout of a montage file, a radius beyond the head.
      {PositionsFormat::locs, "1 0 0.2 //layout\n2 0 9 Far\n3 10 0.3 Ok\n", {"Ok"}},
      // A header without the label column.
      {PositionsFormat::ced, "Number\ttheta\tradius\n1\t0\t0.2\n", {}},
      // An electrode block left open, a channel number beyond any file.
      {PositionsFormat::bvef, "<Electrode><Name>A</Name><Theta>10</Theta><Phi>0</Phi></Electrode><Electrode><Name>B",
       {"A"}},
      {PositionsFormat::vhdr, "[Channel Infos]\nCh1=A\\1B,,1\nCh99999999999=X\n[Coordinates]\nCh1=1,45,90\n", {"A,B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> labels;
    for (const ElectrodePosition& e : parsePositions(c.text, c.format)) labels.push_back(e.label);
    EXPECT_EQ(labels, c.labels);
  }
}

}  // namespace
