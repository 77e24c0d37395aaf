/*
 * Sizes a frame to the longest item, paints the list with its first item highlighted, then acts on
 * keys until Enter or Esc ends the loop. A move repaints just the row left and the row reached.
 * The selection is an index into the items, and its screen row is that index plus the first item's
 * row.
 */
#include "forms/choice_list.h"

#include <algorithm>

#include "forms/popup_box.h"
#include "forms/text_place.h"
#include "platform/keyboard.h"
#include "platform/text_screen.h"

namespace {

void writeItem(std::string_view item, int row, int column, bool highlighted) {
  popupSetColours(highlighted ? PopupRole::highlight : PopupRole::entry);
  writeAt(row, column, item);
}

}  // namespace

std::int16_t chooseFromList(std::span<const std::string_view> items, std::string_view title,
                            std::int16_t column, std::int16_t row) {
  if (items.empty()) return -1;
  // The index is returned as a 16-bit integer, so items after the first 32767 are left out.
  const int count = static_cast<int>(std::min<std::size_t>(items.size(), 0x7FFF));
  int longest = 0;
  for (int i = 0; i < count; ++i) longest = std::max(longest, screenLength(items[i]));
  // A column of frame either side of the longest item.
  const PopupBox box{row, column, longest + 2, count + 2};
  // Three items of at most 5 characters at row 4, column 10 give a box 7 wide and 5 high, with the
  // items on rows 5 to 7 from column 11.
  const int firstItemRow = box.row + 1, itemColumn = box.column + 1;

  const int savedColour = textColour();
  const int savedBackground = textBackground();
  // The form shows through beside items shorter than the longest.
  popupDrawFrame(box, title, PopupInside::kept);
  for (int k = 0; k < count; ++k) writeItem(items[k], firstItemRow + k, itemColumn, k == 0);

  int selection = 0;
  // The old row is repainted before selection changes, because its place is worked out from
  // selection. Moving to the row already selected ends with it highlighted again.
  auto moveTo = [&](int next) {
    writeItem(items[selection], firstItemRow + selection, itemColumn, false);
    selection = next;
    writeItem(items[selection], firstItemRow + selection, itemColumn, true);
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

  // popupErase blanks in the current colours, so the caller's must be back first.
  textSetColour(savedColour);
  textSetBackground(savedBackground);
  popupErase(box);
  return static_cast<std::int16_t>(result);
}
