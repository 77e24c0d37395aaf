#pragma once
// The frame of the text screen around the parameter form: the underlined title
// at the top, the message line and the key line at the bottom.  Every position
// follows the current text screen size; none of them changes the background.
#include <cstdint>
#include <string_view>

// Clears the screen and writes the title centred on row 2, underlined on row 3.
void drawTitle(std::string_view title);

// Blanks the message line (third row from the bottom) and writes text centred on it.
void showMessage(std::string_view text);

// Writes a dashed separator on the last row but one and spreads the labels
// evenly over the last row.
void drawKeyLine(const std::string_view* labels, std::int16_t count);
