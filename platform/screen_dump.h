#pragma once
// Pictures of the virtual screens, as the headless front end writes them.
#include <cstdint>
#include <string>
#include <string_view>

// The text screen as UTF-8: 25 lines of 80 characters, an empty line, 25 lines
// of 80 attribute bytes in hex, then "cursor ROW COL".
std::string textScreenDump();
// Each writer returns false when the file cannot be written, with errno saying why.
// Writes textScreenDump() to the path.
bool writeTextScreenDump(const std::string& path);
// The framebuffer as a 640 x 480 indexed PNG of bit depth 4 with the current
// palette; a title, where given, goes into the file as its Title text, as a
// window's title goes beside its picture.
bool writeGraphicsPng(const std::string& path, std::string_view title = {});
// The text screen as a 640 x 400 indexed PNG of bit depth 4: each cell in the
// 8 x 16 font, the pixel values the 16 PC text colours.
bool writeTextScreenPng(const std::string& path);

// How a dump of the text screen is written: as text or as a picture.
enum class TextDump { text, picture };

// Pixels 0x00RRGGBB, row by row, as an 8-bit RGB PNG (the window's snapshots).
bool writeRgbPng(const std::string& path, const std::uint32_t* pixels, int width, int height);
// The caption lines of the graphics screen, one a line.
bool writeCaptionsDump(const std::string& path);
// base + ".txt" or base + ".png", whichever fits the current mode.
std::string screenDumpPath(const std::string& base, TextDump textAs = TextDump::text);
// Writes the dump that fits the current mode to screenDumpPath(base, textAs);
// the graphics screen's caption lines, where it has any, also go to
// base + ".captions.txt".
bool writeScreenDump(const std::string& base, TextDump textAs = TextDump::text, std::string_view title = {});
