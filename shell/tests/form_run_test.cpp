#include "shell/form_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "shell/form_layout.h"
#include "testsupport/key_feeder.h"
#include "testsupport/screen_text.h"

namespace {

namespace fs = std::filesystem;

// Stands in for the matrix viewer and remembers how it was called.
struct FakeViewer {
  static inline ViewerResult result = ViewerResult::normalEnd;
  static inline std::int16_t framesUsed = 0;  // 0: leave the count as it came
  static inline int calls = 0;
  static inline std::string name1, name2, messageLine;
  static inline std::int16_t framesAsked = 0;
  static inline Montage montage;
  static inline RunSettings settings;

  static ViewerResult run(const RunRequest& request, std::int16_t& frameCount, std::string&) {
    ++calls;
    name1 = request.name1;
    name2 = request.name2;
    framesAsked = request.frames1.value_or(-1);
    EXPECT_EQ(frameCount, framesAsked) << "the frames used start as the frames asked";
    EXPECT_TRUE(request.lockstep);
    montage = request.montage;
    settings = request.settings;
    messageLine = screenText(23);
    if (framesUsed != 0) frameCount = framesUsed;
    return result;
  }
};

// The message line with the text from column (80 - length) / 2 on.
int messageColumn(std::string_view message) { return (80 - static_cast<int>(message.size())) / 2; }
std::string centred(std::string_view message) {
  std::string line(80, ' ');
  line.replace(static_cast<std::size_t>(messageColumn(message) - 1), message.size(), message);
  return line;
}

class FormRun : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = fs::temp_directory_path() / ("veskan_form_run_" + std::to_string(::getpid()));
    fs::create_directories(directory_);
    goodMontage_ = (directory_ / "good.loc").string();
    std::ofstream(goodMontage_) << "//LAYOUT CHANNELS 3 FORMAT 3 x 3 ASSIGN #0 #4 #8\n";
    badMontage_ = (directory_ / "bad.loc").string();
    std::ofstream(badMontage_) << "//LAYOUT CHANNELS 3 FORMAT 3 x 3 ASSIGN #0 #4 i\n";

    setFormDefaults(p);
    p.values[Field::inputFile1] = "one.asc    ";
    p.values[Field::inputFile2] = "two.asc";
    p.values[Field::montageFile] = goodMontage_ + "   ";
    p.settings.enhancement = 1.0f;
    p.frameCount = 0;
    p.montage = Montage{};
    FakeViewer::result = ViewerResult::normalEnd;
    FakeViewer::framesUsed = 0;
    FakeViewer::calls = 0;
    textScreenReset();
  }
  void TearDown() override { fs::remove_all(directory_); }

  // F10 with the keys for the message wait; the current field starts in Polarity on.
  FormStep run(std::initializer_list<KeyCode> keys) {
    feeder_.emplace(keys);
    field = Field::polarity;
    const FormStep step = startRun(p, field, FakeViewer::run);
    EXPECT_TRUE(feeder_->allKeysUsed());
    return step;
  }
  const KeyFeeder& keys() const { return *feeder_; }

  // The run failed with the message, a bell and a key wait.
  void expectFailure(std::string_view message, std::int16_t failedField) {
    ASSERT_EQ(keys().screens().size(), 1u) << message;
    EXPECT_EQ(savedText(keys().screenAtKey(0), 23, 1, 80), centred(message));
    EXPECT_EQ(savedAttribute(keys().screenAtKey(0), 23, messageColumn(message)),
              attributeOf(14, 0));
    EXPECT_EQ(keys().bells(), 1);
    EXPECT_EQ(screenText(23), std::string(80, ' ')) << "the message line is cleared after the key";
    EXPECT_EQ(field, failedField);
    EXPECT_EQ(FakeViewer::calls, 0);
  }

  RunParameters p;
  std::int16_t field = 0;
  std::string goodMontage_, badMontage_;

 private:
  fs::path directory_;
  std::optional<KeyFeeder> feeder_;
};

TEST_F(FormRun, AGoodRunHandsTheValuesToTheViewer) {
  p.values[Field::frames] = "12x ";
  p.values[Field::palette] = "3";
  p.values[Field::enhancement] = "2.5  ";
  p.values[Field::polarity] = "N";
  EXPECT_EQ(run({}), FormStep::fullRedraw);
  ASSERT_EQ(FakeViewer::calls, 1);
  EXPECT_EQ(FakeViewer::messageLine, centred("Reading..."));
  EXPECT_EQ(FakeViewer::name1, "one.asc") << "trailing blanks are no part of a name";
  EXPECT_EQ(FakeViewer::name2, "two.asc");
  EXPECT_EQ(FakeViewer::framesAsked, 12);
  EXPECT_EQ(FakeViewer::montage.assignment, (ChannelAssignment{0, 4, 8}));
  EXPECT_EQ(p.montage.channelCount, 3);
  EXPECT_EQ(p.settings.enhancement, 2.5f);
  EXPECT_EQ(p.settings.paletteIndex, 2);
  EXPECT_FALSE(p.settings.polarityOn);
  EXPECT_EQ(FakeViewer::settings.enhancement, 2.5f);
  EXPECT_EQ(FakeViewer::settings.paletteIndex, 2);
  EXPECT_FALSE(FakeViewer::settings.polarityOn);
  EXPECT_EQ(p.values[Field::frames], "  12") << "the frames used, as %4i";
  EXPECT_EQ(field, Field::polarity);
}

TEST_F(FormRun, TheViewerLowersTheFrameCount) {
  FakeViewer::framesUsed = 100;
  EXPECT_EQ(run({}), FormStep::fullRedraw);
  EXPECT_EQ(FakeViewer::framesAsked, 256);
  EXPECT_EQ(p.frameCount, 100);
  EXPECT_EQ(p.values[Field::frames], " 100");
  FakeViewer::framesUsed = 12345;
  run({});
  EXPECT_EQ(p.values[Field::frames], "12345") << "wider than four when it must be";
}

TEST_F(FormRun, PolarityAnswers) {
  for (const char* answer : {"y", "Y", "n", "N", "yes", "no"}) {
    p.values[Field::polarity] = answer;
    run({});
    EXPECT_EQ(FakeViewer::calls, 1) << answer;
    const bool yes = answer[0] == 'y' || answer[0] == 'Y';
    EXPECT_EQ(p.settings.polarityOn, yes) << answer;
    EXPECT_EQ(FakeViewer::settings.polarityOn, yes) << answer;
    FakeViewer::calls = 0;
  }
}

TEST_F(FormRun, EachFailureItsMessageAndField) {
  struct Case {
    const char* what;
    int value;  // which field gets text
    std::string text;
    const char* message;
    std::int16_t field;
  };
  const Case cases[] = {
      {"no montage file", Field::montageFile, "/nonexistent/x.loc", "ERROR: Cannot read montage, press any key...",
       Field::montageFile},
      {"a bad montage", Field::montageFile, "", "ERROR: Montage file bad, press any key...", Field::montageFile},
      {"enhancement 0", Field::enhancement, "0.000", "ERROR: Enhancement must be positive...", Field::enhancement},
      {"negative enhancement", Field::enhancement, "-1.00", "ERROR: Enhancement must be positive...",
       Field::enhancement},
      {"enhancement beyond a float", Field::enhancement, "1e39", "ERROR: Enhancement must be positive...",
       Field::enhancement},
      {"enhancement inf", Field::enhancement, "inf", "ERROR: Enhancement must be positive...", Field::enhancement},
      {"palette 7", Field::palette, "7", "ERROR: Palette must be between 1 and 6...", Field::palette},
      {"palette 0", Field::palette, "0", "ERROR: Palette must be between 1 and 6...", Field::palette},
      {"palette beyond 16 bits", Field::palette, "99999", "ERROR: Palette must be between 1 and 6...",
       Field::palette},
      {"polarity blank", Field::polarity, " ", "ERROR: Polarity must be Y or N...", Field::polarity},
      {"polarity x", Field::polarity, "x", "ERROR: Polarity must be Y or N...", Field::polarity},
      {"frames of letters", Field::frames, "abcd", "ERROR: Illegal number of frames...", Field::frames},
      {"frames 0", Field::frames, "0   ", "ERROR: Illegal number of frames...", Field::frames},
      {"negative frames", Field::frames, "-5  ", "ERROR: Illegal number of frames...", Field::frames},
      {"frames beyond 16 bits", Field::frames, "99999", "ERROR: Illegal number of frames...", Field::frames},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setFormDefaults(p);
    p.values[Field::montageFile] = goodMontage_;
    p.values[c.value] = c.text.empty() ? badMontage_ : c.text;
    EXPECT_EQ(run({'x'}), FormStep::fullRedraw);
    expectFailure(c.message, c.field);
    const std::string kept = c.text.empty() ? badMontage_ : c.text;
    EXPECT_EQ(p.values[c.value], kept) << "a failure changes no value";
  }
}

TEST_F(FormRun, ChecksStopAtTheFirstFailureInTheirOrder) {
  // The montage is read before anything else is checked.
  p.values[Field::montageFile] = "/nonexistent/x.loc";
  p.values[Field::enhancement] = "0.000";
  run({'x'});
  expectFailure("ERROR: Cannot read montage, press any key...", Field::montageFile);

  // Enhancement before palette: only its message, and the palette is not stored.
  p.values[Field::montageFile] = goodMontage_;
  p.settings.paletteIndex = 4;
  p.values[Field::palette] = "9";
  run({'x'});
  expectFailure("ERROR: Enhancement must be positive...", Field::enhancement);
  EXPECT_EQ(p.settings.paletteIndex, 4);
  EXPECT_EQ(p.settings.enhancement, 0.0f) << "stored before it was tested";
  EXPECT_EQ(p.montage.channelCount, 3) << "the montage was read";

  // Palette before polarity, polarity before frames; stored values stay.
  p.values[Field::enhancement] = "0.500";
  p.values[Field::palette] = "2";
  p.values[Field::polarity] = "?";
  p.values[Field::frames] = "zero";
  run({'x'});
  expectFailure("ERROR: Polarity must be Y or N...", Field::polarity);
  EXPECT_EQ(p.settings.enhancement, 0.5f);
  EXPECT_EQ(p.settings.paletteIndex, 1);
}

TEST_F(FormRun, ViewerResults) {
  struct Case {
    ViewerResult result;
    const char* message;
    std::int16_t field;
  };
  const Case cases[] = {
      {ViewerResult::file1Failed, "ERROR: Reading error, press any key...", Field::inputFile1},
      {ViewerResult::file2Failed, "ERROR: Reading error, press any key...", Field::inputFile2},
      {ViewerResult::outOfMemory, "ERROR: Out of memory, press any key...", Field::frames},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.result));
    FakeViewer::result = c.result;
    EXPECT_EQ(run({Key::down}), FormStep::formAlone) << "an extended key counts as any key";
    EXPECT_EQ(FakeViewer::calls, 1);
    FakeViewer::calls = 0;
    expectFailure(c.message, c.field);
    EXPECT_EQ(p.values[Field::frames], "256 ");
  }
  FakeViewer::result = static_cast<ViewerResult>(-1);
  EXPECT_EQ(run({}), FormStep::formAlone);
  EXPECT_EQ(keys().bells(), 0) << "no message for an unknown result";
  EXPECT_EQ(field, Field::polarity);
}

TEST_F(FormRun, EscAtAMessageAsksToQuitAndKeepsTheField) {
  p.values[Field::frames] = "0   ";
  EXPECT_EQ(run({Key::esc}), FormStep::quitQuestion);
  EXPECT_EQ(field, Field::polarity);
  EXPECT_EQ(screenText(23), centred("ERROR: Illegal number of frames..."));
}

}  // namespace
