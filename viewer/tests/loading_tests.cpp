/*
 * Runs showCorrelationMatrix on text files written to temporary directories and checks the result
 * code, the frame count written back, the screen mode afterwards and the number of open
 * descriptors. The keys that end the matrix screen are queued, or given as a headless script,
 * before the viewer starts, so no run waits for a user. The key buffer outlives a run, so each run
 * begins by clearing it, and a key left in it shows that no screen came up to read it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/frontend.h"
#include "platform/frontends/headless/headless.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "testsupport/test_files.h"
#include "viewer/viewer.h"

namespace {

// The iterator holds a descriptor of its own on the directory while it counts, so the number is
// one too high each time. Only the difference between two calls means anything.
int openDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// The whole viewer, leaving at once with the key that ends the matrix screen.
struct ViewerRun {
  ViewerResult result;
  std::int16_t frameCount;
  int modeAfter;
};

// The frame count goes in with the request and comes back through the reference, so the returned
// value shows what the viewer made of it. Clearing first drops the Esc that a failed run before
// this one left unread.
ViewerRun runViewer(const std::string& name1, const std::string& name2, std::int16_t requested, Montage montage) {
  keyBufferClear();
  keyPushCode(Key::esc);
  std::int16_t frames = requested;
  std::string cause;
  const ViewerResult result = showCorrelationMatrix(lockstepRequest(name1, name2, frames, montage), frames, cause);
  return {result, frames, screenMode()};
}

TEST(Viewer, ResultCodesAndFramesUsed) {
  TemporaryDirectory dir;
  const Montage m = testMontage(4);
  const std::string ten = dir.write("ten.asc", testFrameText(10, 4, 1));
  const std::string seven = dir.write("seven.asc", testFrameText(7, 4, 2));
  // Seven whole frames of four channels, then two values of an eighth: a file that ends inside a
  // frame.
  const std::string broken = dir.write("broken.asc", testFrameText(7, 4, 2) + "1 2");
  const std::string empty = dir.write("empty.asc", "");
  const std::string missing = (dir.path / "missing.asc").string();
  // A normal end gives the smallest of the request and the two files' lengths: 10 and 7 frames
  // with 256 requested give 7. A failed run leaves the requested count as it was.
  struct Case {
    std::string name1, name2;
    std::int16_t requested;
    ViewerResult result;
    std::int16_t frameCountAfter;
  } cases[] = {
      {ten, ten, 20, ViewerResult::normalEnd, 10},       {ten, seven, 256, ViewerResult::normalEnd, 7},
      {ten, broken, 256, ViewerResult::file1Failed, 256}, {missing, ten, 20, ViewerResult::file1Failed, 20},
      {ten, missing, 20, ViewerResult::file2Failed, 20},  {empty, ten, 20, ViewerResult::file1Failed, 20},
      {ten, empty, 20, ViewerResult::file2Failed, 20},    {ten, ten, 5, ViewerResult::normalEnd, 5},
  };
  // Counted after the files are written, so one comparison after the loop covers every case,
  // failed or not.
  const int descriptorsBefore = openDescriptors();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name1 + " " + c.name2 + " " + std::to_string(c.requested));
    const ViewerRun run = runViewer(c.name1, c.name2, c.requested, m);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.frameCount, c.frameCountAfter);
    EXPECT_EQ(run.modeAfter, startupMode);
  }
  // Every way out closed what it opened.
  EXPECT_EQ(openDescriptors(), descriptorsBefore);
  // Only a run that reached the matrix took its key.
  keyBufferClear();
}

TEST(Viewer, FailedRunsNeverStartGraphics) {
  TemporaryDirectory dir;
  const std::string ten = dir.write("ten.asc", testFrameText(10, 4, 1));
  const std::string broken = dir.write("broken.asc", testFrameText(7, 4, 2) + "1 2");
  keyBufferClear();
  // The Esc is a probe: a matrix screen would take it from the buffer.
  keyPushCode(Key::esc);
  std::int16_t frames = 20;
  std::string cause;
  EXPECT_EQ(showCorrelationMatrix(lockstepRequest(broken, ten, frames, testMontage(4)), frames, cause), ViewerResult::file1Failed);
  // Compares only the start of the message with the path; the wording after it is free.
  EXPECT_EQ(cause.substr(0, broken.size()), broken) << "the cause names the file";
  // The key is still waiting: no matrix screen came up to take it.
  EXPECT_EQ(keyBufferCount(), 1);
  keyBufferClear();
}

// A harness that turns the program's exits into an exception leaves the viewer
// by unwinding, here when the keys run out on the matrix screen.
struct ExitUnwinds {
  int status;
};

TEST(Viewer, ARunLeftByUnwindingReleasesWhatItAcquired) {
  TemporaryDirectory dir;
  const std::string ten = dir.write("ten.asc", testFrameText(10, 4, 1));
  // Throwing from the handler turns an exit into unwinding through the viewer's frames, so only
  // destructors can release what it holds.
  consoleSetExitHandler([](int status) { throw ExitUnwinds{status}; });
  headlessQuiet(true);
  headlessStart(parseKeyScript("Enter"), dir.path.string());
  keyBufferClear();
  const int descriptorsBefore = openDescriptors();
  // Stays -1 if the viewer returns normally, which fails the check on the status below.
  int status = -1;
  std::int16_t frames = 10;
  try {
    std::string cause;
    (void)showCorrelationMatrix(lockstepRequest(ten, ten, frames, testMontage(4)), frames, cause);
  } catch (const ExitUnwinds& exit) {
    status = exit.status;
  }
  // The handler, the quiet flag and the front end are global, so they are put back before the
  // checks and do not reach the tests that follow.
  consoleSetExitHandler(nullptr);
  headlessQuiet(false);
  frontEndInstall(nullptr);
  EXPECT_EQ(status, exitScriptEnded);
  EXPECT_EQ(openDescriptors(), descriptorsBefore);
  EXPECT_EQ(screenMode(), startupMode);
}

TEST(Viewer, FramesBeyondTheScreenAreAllRead) {
  TemporaryDirectory dir;
  const std::string many = dir.write("many.asc", testFrameText(500, 2, 1));
  // The first Esc reaches the overview while it is drawn and stops the drawing.
  keyBufferClear();
  keyPushCode(Key::esc);
  // This second Esc ends the screen itself.
  keyPushCode(Key::esc);
  // More than the file holds, so the 500 expected back is the file's own length, which is also
  // more than the screen's 480 rows.
  std::int16_t frames = 600;
  std::string cause;
  EXPECT_EQ(showCorrelationMatrix(lockstepRequest(many, many, frames, testMontage(2)), frames, cause), ViewerResult::normalEnd);
  EXPECT_EQ(frames, 500);
}

}  // namespace
