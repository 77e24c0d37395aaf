#pragma once
// The framed boxes that pop up over the form (the choice list, the file chooser
// and its drive list): one double-line frame, one set of colours, one way to
// take a box away again.
#include <string_view>

// A box by its outer edges: the frame's top-left corner at (row, column), both
// from 1, and its size with the frame counted.  Parts off the screen are clipped.
struct PopupBox {
  int row = 1, column = 1;
  int width = 2, height = 2;
};

// What a colour in a pop-up paints.
enum class PopupRole {
  frame,      // the frame and the title on it: red on cyan
  entry,      // a line of the list: black on cyan
  highlight,  // the line the user is on: white on red
};
void popupSetColours(PopupRole role);

// The text colours a list line can take besides the plain entry's, and the
// backgrounds, for lines that mix them (a highlighted file is black on red).
inline constexpr int popupBrightText = 15;  // white
inline constexpr int popupEntryText = 0;    // black
inline constexpr int popupBackground = 11;  // cyan
inline constexpr int popupHighlightBackground = 4;  // red

enum class PopupInside { kept, blanked };

// Draws the frame in the frame colours, with the title on its top line, centred
// between the corners (rounded down; a title wider than the box loses its first
// characters off the left).  With PopupInside::blanked the inside is cleared too.
void popupDrawFrame(const PopupBox& box, std::string_view title, PopupInside inside);

// A single-line divider across the box on one of its rows, joined to the frame.
void popupDrawDivider(const PopupBox& box, int row);

// Blanks the whole box, frame included, in the current colours.
void popupErase(const PopupBox& box);
