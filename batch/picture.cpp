#include "batch/picture.h"

#include <cerrno>

#include "platform/chart.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "platform/screen_dump.h"
#include "viewer/cursor_loop.h"
#include "viewer/viewer.h"
#include "viewer/matrix_screen.h"
#include "viewer/overview_loop.h"

namespace {
// A front end that answers the cursor loop's first wait for a key with a
// picture of the screen and Esc.
const std::string* picturePath = nullptr;
bool pictureWritten = false;
int pictureError = 0;

void present() {}
void waitForKey() {
  if (picturePath && !pictureWritten) {
    errno = 0;
    pictureWritten = writeGraphicsPng(*picturePath);
    if (!pictureWritten) pictureError = errno != 0 ? errno : EIO;
    picturePath = nullptr;
  }
  keyPushCode(Key::esc);
}
void pollKeys() {}
void bell() {}
bool modeSupported(int) { return true; }
void shutdown() {}
const FrontEnd pictureFrontEnd{"picture", present, waitForKey, pollKeys, bell, modeSupported, shutdown};
}  // namespace

bool writeMatrixPicture(const std::string& path, std::string_view fileName1, std::string_view fileName2,
                        const MapSeries& series1, const MapSeries& series2, int frames, const Montage& montage,
                        const RunSettings& settings) {
  const FrontEnd* before = frontEnd();
  frontEndInstall(&pictureFrontEnd);
  keyBufferClear();
  picturePath = &path;
  pictureWritten = false;
  pictureError = 0;
  if (frames > screenFrames) {
    // The overview, as the screen first shows it.
    runOverview(fileName1, fileName2, series1, series2, frames, montage, settings, frames);
  } else {
    const MatrixView view = setUpMatrixScreen(fileName1, fileName2, series1, series2, frames);
    drawCorrelationMatrix(view, montage, settings);
    runCursorLoop(view, montage, settings);
  }
  chartEnd();
  frontEndInstall(before);
  errno = pictureError;
  return pictureWritten;
}
