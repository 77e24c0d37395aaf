// The preparation as the figures' titles name it.
#include "run/preparation_text.h"

#include <gtest/gtest.h>

namespace {

TEST(PreparationText, NamesTheFiltersAndTheChannelMeans) {
  // An edge of 0 leaves that side of the band out, so {0, 40} reads as a low-pass, and only two
  // nonzero edges make a band-pass.
  const struct {
    double highPass, lowPass;
    bool demean;
    const char* text;
  } cases[] = {
      {0, 0, false, ""},
      {0.5, 0, false, "high-pass 0.5 Hz"},
      {0, 40, false, "low-pass 40 Hz"},
      {1, 40, true, "band-pass 1-40 Hz, channel means removed"},
      {0, 0, true, "channel means removed"},
  };
  for (const auto& c : cases) {
    RunSettings s;
    s.preparation.band = {c.highPass, c.lowPass};
    s.preparation.demean = c.demean;
    EXPECT_EQ(preparationText(s), c.text);
  }
  // Epochs: once when both files take the same, else each file's.
  RunSettings epochs;
  EpochRequest e;
  e.conditions = {"1", "2"};
  e.tmin = -0.1;
  e.tmax = 0.5;
  epochs.preparation.epochs[0] = e;
  epochs.preparation.epochs[1] = e;
  EXPECT_EQ(preparationText(epochs), "epochs of 1,2 from -0.1 to 0.5 s");
  // Each slot holds its own copy of e, so file 1 keeps conditions 1 and 2. Differing conditions
  // alone are enough to make the text name each file, although the time windows still agree.
  epochs.preparation.epochs[1]->conditions = {"stim/A"};
  epochs.preparation.band.highPassHz = 1;
  EXPECT_EQ(preparationText(epochs),
            "high-pass 1 Hz, file 1 epochs of 1,2 from -0.1 to 0.5 s, file 2 epochs of stim/A from -0.1 to 0.5 s");
  RunSettings s;
  // With nothing prepared the whole line is empty, without a bare "Prepared:" in front.
  EXPECT_EQ(preparationLine(s), "");
  s.preparation.band.lowPassHz = 30;
  EXPECT_EQ(preparationLine(s), "Prepared: low-pass 30 Hz");
}

}  // namespace
