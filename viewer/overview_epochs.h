#pragma once
// What became of each file's epochs on the overview and its zoomed views,
// whose picture S writes: the words the figures' axes give them ("ERP of 5 of
// 7 epochs (2 off the end)"), under the file's map window in the column
// beside the matrix, where the margins of a view 400 pixels wide leave no
// room beside the names (and the corner above the upper map holds K's legend).
#include <string>
#include <string_view>
#include <vector>

// The words in lines of at most `width` characters, broken at blanks (a word
// longer than a line cut at it), at most `lines` of them, the last cut with
// '~' where the words go on.
std::vector<std::string> overviewEpochLines(std::string_view words, std::size_t width, std::size_t lines);

// Draws file 1's words (epochs1) under the upper map's window and file 2's
// under the lower one's; an empty text draws nothing.  Window 1 is selected
// afterwards.
void drawOverviewEpochs(std::string_view epochs1, std::string_view epochs2);
