#pragma once
// The text screen as pixels: each 8 x 16 cell in the program's font, every
// pixel one of the 16 PC text colours.  The window shows these pixels and the
// headless front end can write them as a picture, so both show the same screen.
#include <cstdint>

#include "platform/text_screen.h"

inline constexpr int textCellWidth = 8;
inline constexpr int textCellHeight = 16;
inline constexpr int textPictureWidth = textColumns * textCellWidth;  // 640
inline constexpr int textPictureHeight = textRows * textCellHeight;   // 400

// The moment of the blink cycle a picture shows.
struct BlinkPhase {
  bool blinkingShown = true;  // characters of cells with the blink bit
  bool cursorShown = true;
};

// Fills textPictureWidth x textPictureHeight text colours (0 to 15), rows top to bottom.
void textPictureRender(const TextScreen& screen, BlinkPhase phase, std::uint8_t* colours);
