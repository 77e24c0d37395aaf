#include "viewer/overview_epochs.h"

#include <algorithm>

#include "platform/chart.h"
#include "platform/graphics.h"
#include "viewer/matrix_screen.h"

namespace {
// Text cells are 8 pixels with 1 between them; lines 10 pixels apart.
constexpr int cellAdvance = 9, lineStep = 10;
constexpr std::size_t mostLines = 5;
}  // namespace

std::vector<std::string> overviewEpochLines(std::string_view words, std::size_t width, std::size_t lines) {
  std::vector<std::string> out;
  if (width == 0 || lines == 0) return out;
  std::string line;
  while (!words.empty()) {
    while (!words.empty() && words.front() == ' ') words.remove_prefix(1);
    if (words.empty()) break;
    const std::size_t end = std::min(words.find(' '), words.size());
    std::string_view word = words.substr(0, std::min(end, width));
    const std::size_t taken = word.size();
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out.push_back(line);
      line.clear();
      if (out.size() == lines) {
        std::string& last = out.back();
        if (last.size() == width) last.back() = '~';
        else last += '~';
        return out;
      }
    }
    if (!line.empty()) line += ' ';
    line.append(word);
    words.remove_prefix(taken);
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

void drawOverviewEpochs(std::string_view epochs1, std::string_view epochs2) {
  const std::string_view words[] = {epochs1, epochs2};
  for (int file = 1; file <= 2; ++file) {
    const std::string_view text = words[file - 1];
    if (text.empty()) continue;
    const MatrixScreenRectangle map = mapWindowRectangle(file);
    const int width = map.right - map.left + 1;
    // A cell's width is kept free at either side.
    const std::vector<std::string> lines =
        overviewEpochLines(text, std::size_t((width - 2 * 8) / cellAdvance), mostLines);
    // The band of rows under the window, its first line 3 pixels below it.
    const int top = map.bottom + 3, bottom = top + int(lines.size()) * lineStep - 3;
    if (bottom >= graphicsHeight) continue;
    screenSetViewport(map.left, top, map.right, bottom);
    screenSetColour(15);
    chartTextDirection(TextDirection::horizontal);
    // The text grid runs 0..1000 up from the band's bottom row to its top row.
    const double span = double(bottom - top);
    for (std::size_t k = 0; k < lines.size(); ++k)
      chartText(500, 1000.0 * (span - double(int(k) * lineStep)) / span, lines[k], TextAlong::centre, TextAcross::top);
  }
  chartSelectWindow(1);
}
