#pragma once
// The program's bitmap fonts, one glyph for each code page 437 byte: 8 x 8
// cells for text on the graphics screen, 8 x 16 cells for front ends that draw
// the text screen as pixels.  Each row is one byte, bit 7 the leftmost pixel.
#include <cstdint>

// 8 rows.
const std::uint8_t* fontGlyph8x8(std::uint8_t cp437);
// 16 rows.
const std::uint8_t* fontGlyph8x16(std::uint8_t cp437);
