#pragma once
// The PC screen as RGB pixels (0x00RRGGBB, one word a pixel, rows top to
// bottom), exactly as the window shows it.  Pure functions of the virtual
// screens, so the snapshot and the tests see what the user sees.
#include <cstdint>
#include <string>

#include "platform/graphics.h"
#include "platform/text_picture.h"
#include "platform/text_screen.h"

// The phase at a time in milliseconds: blinking characters and the cursor
// change together, twice a second.
BlinkPhase windowBlinkPhase(std::uint64_t milliseconds);
// Milliseconds from then until the phase next changes.
int windowMillisecondsToNextBlink(std::uint64_t milliseconds);
// Whether anything on the text screen depends on the blink phase.
bool windowTextBlinks(const TextScreen& screen);

// The RGB of one of the 16 PC text colours.
std::uint32_t windowTextColourRgb(int colour);

// Renders the text screen into textPictureWidth x textPictureHeight pixels.
void windowRenderText(const TextScreen& screen, BlinkPhase phase, std::uint32_t* pixels);
// Renders the framebuffer through its palette into graphicsWidth x graphicsHeight pixels.
void windowRenderGraphics(const Framebuffer& framebuffer, std::uint32_t* pixels);

