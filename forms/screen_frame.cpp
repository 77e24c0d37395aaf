/*
 * Paints the title, the message line and the key line; each function asks for the screen size anew
 * and puts the caller's text colour back before it returns.
 */
#include "forms/screen_frame.h"

#include <string>

#include "forms/text_place.h"
#include "platform/text_screen.h"

namespace {

constexpr int titleColour = 12;    // light red
constexpr int messageColour = 14;  // yellow
constexpr int keyLineColour = 12;

}  // namespace

void drawTitle(std::string_view title) {
  screenClear();
  const int previous = textSetColour(titleColour);
  const TextSize size = textScreenSize();
  const int length = screenLength(title);
  const int start = halfRoundedDown(size.columns - length);
  writeAt(2, start, title);
  writeRepeated(3, start, '-', length);
  textSetColour(previous);
}

void showMessage(std::string_view text) {
  const TextSize size = textScreenSize();
  const int row = size.rows - 2;
  const int previous = textSetColour(0);
  writeRepeated(row, 1, ' ', size.columns);
  textSetColour(messageColour);
  writeAt(row, halfRoundedDown(size.columns - screenLength(text)), text);
  textSetColour(previous);
}

void drawKeyLine(const std::string_view* labels, std::int16_t count) {
  const TextSize size = textScreenSize();
  const int previous = textSetColour(keyLineColour);
  writeRepeated(size.rows - 1, 1, '-', size.columns);
  if (count > 0) {
    // The labels are centred on multiples of this step: three labels on 80 columns give 80 / 4 =
    // 20, so they sit around columns 20, 40 and 60. Testing count first also keeps a count of -1
    // from dividing by zero.
    const int division = size.columns / (count + 1);
    for (int i = 0; i < count; ++i) {
      writeAt(size.rows, division * (i + 1) - screenLength(labels[i]) / 2, labels[i]);
    }
  }
  textSetColour(previous);
}
