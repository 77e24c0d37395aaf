#include "forms/choice_list.h"

#include <algorithm>

#include "forms/text_place.h"
#include "platform/keyboard.h"
#include "platform/text_screen.h"

namespace {

constexpr int frameColour = 4;  // red on cyan
constexpr int frameBackground = 11;
constexpr int normalColour = 0;
constexpr int normalBackground = 11;
constexpr int highlightColour = 15;
constexpr int highlightBackground = 4;

// Code page 437 double-line box characters.
constexpr unsigned char topLeft = 0xC9, topRight = 0xBB, bottomLeft = 0xC8, bottomRight = 0xBC;
constexpr unsigned char horizontal = 0xCD, vertical = 0xBA;

void writeItem(std::string_view item, int row, int column, bool highlighted) {
  textSetColour(highlighted ? highlightColour : normalColour);
  textSetBackground(highlighted ? highlightBackground : normalBackground);
  writeAt(row, column, item);
}

}  // namespace

std::int16_t chooseFromList(std::span<const std::string_view> items, std::string_view title,
                            std::int16_t column, std::int16_t row) {
  if (items.empty()) return -1;
  const int count = static_cast<int>(std::min<std::size_t>(items.size(), 0x7FFF));
  const int c = column;
  const int r = row;
  int longest = 0;
  for (int i = 0; i < count; ++i) longest = std::max(longest, screenLength(items[i]));
  const int w = longest + 1;

  const int savedColour = textColour();
  const int savedBackground = textBackground();
  textSetColour(frameColour);
  textSetBackground(frameBackground);
  writeRepeated(r, c, topLeft, 1);
  writeRepeated(r, c + 1, horizontal, w - 1);
  writeRepeated(r, c + w, topRight, 1);
  for (int k = 1; k <= count; ++k) {
    writeRepeated(r + k, c, vertical, 1);
    writeRepeated(r + k, c + w, vertical, 1);
  }
  writeRepeated(r + count + 1, c, bottomLeft, 1);
  writeRepeated(r + count + 1, c + 1, horizontal, w - 1);
  writeRepeated(r + count + 1, c + w, bottomRight, 1);
  writeAt(r, c + halfRoundedDown(w - screenLength(title)), title);

  for (int k = 0; k < count; ++k) writeItem(items[k], r + k + 1, c + 1, k == 0);

  int selection = 0;
  auto moveTo = [&](int next) {
    writeItem(items[selection], r + selection + 1, c + 1, false);
    selection = next;
    writeItem(items[selection], r + selection + 1, c + 1, true);
  };

  int result = 0;
  for (bool choosing = true; choosing;) {
    switch (keyReadCode()) {
      case Key::enter:
        result = selection;
        choosing = false;
        break;
      case Key::esc:
        result = -1;
        choosing = false;
        break;
      case Key::home:
        moveTo(0);
        break;
      case Key::end:
        moveTo(count - 1);
        break;
      case Key::up:
        if (selection > 0) moveTo(selection - 1);
        break;
      case Key::down:
        if (selection < count - 1) moveTo(selection + 1);
        break;
      default:
        break;
    }
  }

  textSetColour(savedColour);
  textSetBackground(savedBackground);
  for (int k = 0; k <= count + 1; ++k) writeRepeated(r + k, c, ' ', w + 1);
  return static_cast<std::int16_t>(result);
}
