// parseCommandLine on arbitrary arguments (NUL bytes split the input into
// words): every option, batch, montage making, starts, threads, colour maps,
// ranges, pairs, epochs, baselines, rejection bounds, excluded channels and
// the overview's means and the criteria's distance among them.
// A line is either refused with a message or gives values in their ranges.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words{"veskan"};
  std::string word;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  words.push_back(word);
  if (words.size() > 64) return 0;
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  const CommandLine line = parseCommandLine(static_cast<int>(words.size()), argv.data());
  if (line.error.empty() && (line.threads < 0 || line.threads > 1024)) std::abort();
  const ColourRange& range = line.figureColours.range;
  if (line.error.empty() && range.kind == ColourRange::fixed &&
      !(std::isfinite(range.low) && std::isfinite(range.high) && range.low < range.high))
    std::abort();
  if (line.error.empty() && line.figureColours.mapGiven && line.figureColours.map.palette < 0 &&
      !line.figureColours.map.table)
    std::abort();
  // Epochs that are taken have a window in order, a baseline in order and a
  // bound above 0; excluded labels are never empty.
  for (const auto& epochs : line.epochs) {
    if (!line.error.empty() || !epochs) continue;
    if (!(epochs->tmin <= epochs->tmax) || epochs->conditions.empty() || epochs->rejectMicrovolts < 0 ||
        (epochs->baselineStart && epochs->baselineEnd && *epochs->baselineStart > *epochs->baselineEnd))
      std::abort();
    for (const std::string& condition : epochs->conditions)
      if (condition.empty()) std::abort();
  }
  for (const std::string& label : line.exclude)
    if (line.error.empty() && label.empty()) std::abort();
  // The linear overview is never taken with batch mode's polarity off.
  const char answer = line.batchPolarity.empty() ? '\0' : line.batchPolarity.front();
  if (line.error.empty() && line.batch && line.overviewMeans == OverviewMeans::linear && (answer == 'n' || answer == 'N'))
    std::abort();
  // The criteria's distance is batch mode's, and one of its two.
  if (line.error.empty() && line.microstates.criteriaDistanceGiven &&
      (!line.batch || (line.microstates.criteriaDistance != MicrostatesDistance::absolute &&
                       line.microstates.criteriaDistance != MicrostatesDistance::inverse)))
    std::abort();
  return 0;
}
