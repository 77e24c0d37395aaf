#pragma once
// The start-up banner.
#include <cstdint>

// Clears the screen, writes the banner, waits for one key and leaves the text
// colour at 7.
void showBanner();

// Writes a text stored as 16-bit words of twice each character code, up to the
// zero word, one character at a time, then a line feed.
void writeHalvedText(const std::uint16_t* words);
