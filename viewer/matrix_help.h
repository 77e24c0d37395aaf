#pragma once
// The help screen of the matrix (F1), and the note for more frames than the
// matrix screen can show, which the form's help and its F10 give as well.
#include <string>
#include <vector>

#include "viewer/viewer.h"

// The palettes' names, as the form's list shows them (without the padding).
extern const char* const paletteNames[6];

// "N frames asked for, the screen shows at most 480; veskan --batch handles any
// number", or empty when the screen shows all that were asked for.
std::string framesBeyondScreenNote(long long framesAsked);

// What a line of either help screen holds at most.
inline constexpr std::size_t helpWidth = 78;
// Words up to width characters a line; a longer word is cut.
std::vector<std::string> helpWrapped(const std::string& text, std::size_t width);

// The lines of the help screen: the keys, what X, Y, C and the maps mean, and
// the run's settings.  framesAsked: the Frames value of the form.
// block: the frames of a block side on the overview's screen, 0 on the
// one-pixel-a-pair screen.
std::vector<std::string> matrixHelpLines(const RunSettings& settings, int framesUsed, int framesAsked, int block = 0);

// Draws the help over the matrix screen, waits for a key (which it takes) and
// puts every pixel, the palette and the drawing state back as they were.
void showMatrixHelp(const RunSettings& settings, int framesUsed, int framesAsked, int block = 0);
