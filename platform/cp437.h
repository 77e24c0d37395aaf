#pragma once
#include <cstdint>
#include <string>

// The Unicode code point a code page 437 byte shows on a PC screen.
char32_t cp437ToUnicode(std::uint8_t byte);
// The code page 437 byte for a code point, or -1 when the page has none.
int unicodeToCp437(char32_t codePoint);
void appendUtf8(std::string& out, char32_t codePoint);
