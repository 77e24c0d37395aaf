#pragma once
// Pictures of the virtual screens, as the headless front end writes them.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The text screen as UTF-8: 25 lines of 80 characters, an empty line, 25 lines
// of 80 attribute bytes in hex, then "cursor ROW COL".
std::string textScreenDump();

// What each writer below did: cannotWrite with the system's error number in
// systemError (EIO where the system gave none); noPixels: a picture of no
// width or height, nothing written.
enum class DumpWrite : std::int16_t { written, cannotWrite, noPixels };

// How a front end's picture file reaches its name: given the final name and
// what writes a file of a name, "" when it is written, else the words of why
// not.  The program's own checks and whole-or-nothing files come from a layer
// above this one; without it (null) a file is written to its name as it stands.
using DumpFileWrite = std::function<DumpWrite(const std::string& writingPath, int& systemError)>;
using DumpFile = std::function<std::string(const std::string& path, const DumpFileWrite& write)>;

// Writes textScreenDump() to the path.
[[nodiscard]] DumpWrite writeTextScreenDump(const std::string& path, int& systemError);
// The framebuffer as a 640 x 480 indexed PNG of bit depth 4 with the current
// palette; a title, where given, goes into the file as its Title text, as a
// window's title goes beside its picture.
[[nodiscard]] DumpWrite writeGraphicsPng(const std::string& path, int& systemError, std::string_view title = {});
// The text screen as a 640 x 400 indexed PNG of bit depth 4: each cell in the
// 8 x 16 font, the pixel values the 16 PC text colours.
[[nodiscard]] DumpWrite writeTextScreenPng(const std::string& path, int& systemError);

// How a dump of the text screen is written: as text or as a picture.
enum class TextDump { text, picture };

// Pixels 0x00RRGGBB, row by row, as an 8-bit RGB PNG (the window's snapshots).
[[nodiscard]] DumpWrite writeRgbPng(const std::string& path, const std::uint32_t* pixels, int width, int height,
                                   int& systemError);
// The caption lines of the graphics screen, one a line.
[[nodiscard]] DumpWrite writeCaptionsDump(const std::string& path, int& systemError);
// base + ".txt" or base + ".png", whichever fits the current mode.
std::string screenDumpPath(const std::string& base, TextDump textAs = TextDump::text);
// Writes the dump that fits the current mode to screenDumpPath(base, textAs);
// the graphics screen's caption lines, where it has any, also go to
// base + ".captions.txt".
[[nodiscard]] DumpWrite writeScreenDump(const std::string& base, int& systemError, TextDump textAs = TextDump::text,
                                       std::string_view title = {});
