#pragma once
// Output files are told apart by the ending of their names, in any case
// (OUT.NPY is as much an array as out.npy).
#include <cstdint>
#include <string_view>

// True when name ends with ending (given in lower case), ignoring the case of name.
bool nameEndsWith(std::string_view name, std::string_view ending);

// The formats of the figures.
enum class FigureFormat : std::int16_t { none, png, svg, pdf };

// Cairo and fontconfig keep what they found of the fonts (fontconfig's whole
// configuration, parsed from its files) for the life of the process.  A
// figure is rare, so a page lets all of it go after itself: the process then
// holds nothing of theirs between figures.  A caller that writes pages by the
// thousand only to exercise the drawing keeps it set up instead, and lets it
// go when done (pageFontsRelease); the pages come out the same either way.
enum class PageFonts : std::int16_t { release, keep };

// What writing a page of a figure did.  cannotWrite: the file refused it,
// with the system's error number in systemError (EIO where the system gave
// none); noMemory: the drawing found no memory; noFormat: FigureFormat::none
// names no format to draw in.
enum class PageWrite : std::int16_t { written, cannotWrite, noMemory, noFormat };

// Why a page was not written, in the system's words: those of its error
// number, of a lack of memory for noMemory.
const char* pageWriteReason(PageWrite result, int systemError);
