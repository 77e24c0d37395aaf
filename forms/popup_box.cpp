/*
 * Paints and removes the boxes that other forms fill with their own lines. Nothing is remembered
 * between calls: the caller keeps the PopupBox and passes it to each function. The drawing
 * functions leave the frame colours set, so a caller chooses its own before writing entries.
 */
#include "forms/popup_box.h"

#include <string>

#include "forms/text_place.h"

namespace {
// Code page 437 box characters: a double frame, single dividers meeting it.
constexpr char topLeft = '\xC9', topRight = '\xBB', bottomLeft = '\xC8', bottomRight = '\xBC';
constexpr char doubleHorizontal = '\xCD', doubleVertical = '\xBA';
constexpr char dividerLeft = '\xC7', dividerRight = '\xB6', singleHorizontal = '\xC4';

// The width must be at least 1, because the ends are written over the first and last character.
std::string edgeLine(int width, char left, char fill, char right) {
  std::string line(static_cast<std::size_t>(width), fill);
  line.front() = left;
  line.back() = right;
  return line;
}
}  // namespace

void popupSetColours(PopupRole role) {
  switch (role) {
    case PopupRole::frame:
      setTextColours(4, popupBackground);
      break;
    case PopupRole::entry:
      setTextColours(popupEntryText, popupBackground);
      break;
    case PopupRole::highlight:
      setTextColours(popupBrightText, popupHighlightBackground);
      break;
  }
}

void popupDrawFrame(const PopupBox& box, std::string_view title, PopupInside inside) {
  popupSetColours(PopupRole::frame);
  const int right = box.column + box.width - 1;
  const int bottom = box.row + box.height - 1;
  writeAt(box.row, box.column, edgeLine(box.width, topLeft, doubleHorizontal, topRight));
  const std::string middle = edgeLine(box.width, doubleVertical, ' ', doubleVertical);
  for (int row = box.row + 1; row < bottom; ++row) {
    // A blanked row is written whole, while a kept one gets just its two sides, so what is between
    // them stays visible.
    if (inside == PopupInside::blanked) {
      writeAt(row, box.column, middle);
    } else {
      writeRepeated(row, box.column, doubleVertical, 1);
      writeRepeated(row, right, doubleVertical, 1);
    }
  }
  writeAt(bottom, box.column, edgeLine(box.width, bottomLeft, doubleHorizontal, bottomRight));
  // Written last, over the top edge. Width 14 and a 4-character title give 9 halved to 4, so the
  // title starts four columns right of the corner.
  writeAt(box.row, box.column + halfRoundedDown(box.width - 1 - screenLength(title)), title);
}

// Draw it after the frame, since a blanked inside would wipe it out.
void popupDrawDivider(const PopupBox& box, int row) {
  popupSetColours(PopupRole::frame);
  writeAt(row, box.column, edgeLine(box.width, dividerLeft, singleHorizontal, dividerRight));
}

// Does not bring back what the box covered. The colours are the ones in force, so callers set
// their own again first.
void popupErase(const PopupBox& box) {
  for (int row = box.row; row < box.row + box.height; ++row) writeRepeated(row, box.column, ' ', box.width);
}
