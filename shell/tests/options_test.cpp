#include "shell/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

CommandLine parse(std::vector<const char*> words) {
  words.insert(words.begin(), "veskan");
  return parseCommandLine(static_cast<int>(words.size()), words.data());
}

TEST(Options, ComplaintsAreTheFirstOneAndNameTheOption) {
  const struct {
    std::vector<const char*> words;
    std::string error;
  } cases[] = {
      {{"--batch=1"}, "unknown option '--batch=1' (see --help)"},  // a flag takes no value
      {{"--ui"}, "unknown option '--ui' (see --help)"},            // and a value option needs one
      {{"--grid=1", "--threads=0"}, "--grid needs a number of nodes across from 2 to 127"},
      {{"--threads=1025"}, "--threads needs a number of threads from 1 to 1024"},
      {{"--start2=-1"}, "--start2: "},
      {{"--frames2="}, "--frames2 needs a value"},
      {{"--dump-text-as="}, "--dump-text-as takes txt or png"},
      {{"--values=v.npy"}, "--values, --figure, --picture, --polarity and --frames2 need --batch"},
      // A run on GFP peaks and the classes of one K are any run's; the
      // microstates' outputs and a range of K are batch mode's.
      {{"--maps=gfp-peaks", "--clusters=4", "--microstates=m"}, "--gfp, --diss, --microstates and --group need --batch"},
      {{"--gfp=g.npy"}, "--gfp, --diss, --microstates and --group need --batch"},
      {{"--clusters=3:5"}, "--clusters=K1:K2 needs --batch: the screen shows the classes of one K"},
      {{"--init=i.txt", "--templates=t.csv"}, "--init goes with --clusters of one K"},
      {{"--clusters=1"}, "--clusters needs K or K1:K2 with 2 <= K1 <= K2 <= 64, not '1'"},
      {{"--batch", "--criteria-distance=cosine"}, "--criteria-distance takes abs or inverse, not 'cosine'"},
      {{"--criteria-distance=inverse"}, "--criteria-distance needs --batch: the screen shows no criteria"},
      {{"--grid=5"}, "--channels, --grid, --reference and --output go with --make-montage"},
      {{"--bogus", "--values=v.npy"}, "unknown option '--bogus' (see --help)"},
      {{"--high-pass=0"}, "--high-pass needs a frequency in Hz above 0, not '0'"},
      {{"--low-pass=40Hz"}, "--low-pass needs a frequency in Hz above 0, not '40Hz'"},
      {{"--rate=inf"}, "--rate needs a frequency in Hz above 0, not 'inf'"},
      {{"--demean=y"}, "unknown option '--demean=y' (see --help)"},
      {{"--overview=fast"}, "--overview is exact or linear, not 'fast'"},
      {{"--overview"}, "unknown option '--overview' (see --help)"},
      // Magnitudes have no linear form: batch mode knows the polarity at once.
      {{"--batch", "--picture=p.png", "--polarity=N", "--overview=linear"},
       "--overview=linear needs polarity on: with it off the means are of the correlations' magnitudes"},
  };
  for (const auto& c : cases) {
    const CommandLine line = parse(c.words);
    EXPECT_EQ(line.error.substr(0, c.error.size()), c.error) << c.words.front();
  }
}

TEST(Options, ValuesKeepEverythingAfterTheFirstEqualsAndDashesEndTheOptions) {
  const CommandLine line = parse({"--keys=a=b", "--legend=l.png", "--polarity=n", "a.asc", "--", "--batch", "7"});
  EXPECT_EQ(line.error, "");
  EXPECT_EQ(line.keys, "a=b");
  EXPECT_EQ(line.batchPolarity, "n");  // --polarity alone goes with --legend
  EXPECT_FALSE(line.batch);
  EXPECT_EQ(line.presets, (std::vector<std::string>{"veskan", "a.asc", "--batch", "7"}));
  const CommandLine filtered = parse({"--high-pass=0.5", "--low-pass=40", "--rate=2048", "--demean"});
  EXPECT_EQ(filtered.error, "");
  EXPECT_EQ(filtered.highPassHz, 0.5);
  EXPECT_EQ(filtered.lowPassHz, 40.0);
  EXPECT_EQ(filtered.rateHz, 2048.0);
  EXPECT_TRUE(filtered.demean);
  // The placement of the threads goes with their count to every run.
  const RunSettings pinned = commandLineSettings(parse({"--pin-threads", "--threads=2"}));
  EXPECT_EQ(pinned.threads.count, 2);
  EXPECT_TRUE(pinned.threads.pinned);
  EXPECT_FALSE(commandLineSettings(parse({"--threads=2"})).threads.pinned);
  // The overview's means: exact unless asked, the last word counting; the
  // screens take the form's polarity later.
  EXPECT_EQ(commandLineSettings(parse({})).overviewMeans, OverviewMeans::exact);
  const CommandLine linear = parse({"--overview=exact", "--overview=linear"});
  EXPECT_EQ(linear.error, "");
  EXPECT_EQ(commandLineSettings(linear).overviewMeans, OverviewMeans::linear);
  EXPECT_EQ(parse({"--batch", "--polarity=y", "--overview=linear"}).error, "");
}

TEST(Options, TheUsageShowsEveryOptionTheParserTakes) {
  const std::string usage = usageText();
  for (const char* option : {"--ui=", "--keys=", "--dump-dir=", "--average-reference", "--batch", "--values=",
                             "--figure=", "--picture=", "--polarity=", "--frames2=", "--start1=", "--start2=",
                             "--make-montage=", "--channels=", "--grid=", "--reference=", "--legend=",
                             "--dump-text-as=", "--threads=", "--help", "--version", "--output=", "--high-pass=",
                             "--low-pass=", "--rate=", "--demean", "--pin-threads", "--overview="})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  EXPECT_NE(usage.find("\n  --threads=N        compute the matrix on N threads (default: one for each\n"
                       "                     core the program may use); the results are the same\n"),
            std::string::npos);
  EXPECT_NE(usage.find("\n      veskan --batch [BATCH OPTIONS] FILE1"), std::string::npos);
}

}  // namespace
