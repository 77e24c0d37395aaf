#pragma once
// Lines of plain text that say what the graphics screen shows: its title, the
// readout under the cross-hair, the keys.  The program sets them beside its
// drawing; a front end whose picture is too coarse for the screen's own small
// print writes them in the terminal's font, the others leave them alone.  A
// mode switch clears them.
#include <string>
#include <string_view>
#include <vector>

inline constexpr int screenCaptionLines = 6;
inline constexpr int screenCaptionLength = 120;

// A page of text that stands for the whole graphics screen while it is set
// (a help screen drawn in the screen's small font): such a front end shows
// the page alone, in the terminal's font.
inline constexpr int screenPageLines = 48;

// Fixed arrays, zero beyond each text, so that two records compare bytewise.
struct ScreenCaptions {
  int count = 0;  // lines in use, the first `count`
  char lines[screenCaptionLines][screenCaptionLength + 1] = {};
  int pageCount = 0;  // lines of the page; 0: no page, the picture shows
  char page[screenPageLines][screenCaptionLength + 1] = {};
};

const ScreenCaptions& screenCaptions();
// Sets line `line` (lines before it that were not set stay empty); a text
// longer than a line is cut, characters other than printable ASCII show as
// '?'.  Lines outside 0..screenCaptionLines - 1 are ignored.
void screenSetCaption(int line, std::string_view text);
void screenClearCaptions();
// Sets the page to these lines (at most screenPageLines, each cut and cleaned
// as a caption); no lines end the page.
void screenSetPage(const std::vector<std::string>& lines);
