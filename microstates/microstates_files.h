#pragma once
// The text files of microstates: the templates (a header line of channel
// labels, then one class map a line) and the starting frames of k-means
// (one restart a line, its frame indices).  Both are parsed from text in
// memory; values are separated by commas, semicolons, tabs or spaces.
#include <string>
#include <string_view>
#include <vector>

// Bounds on what a file may ask for, so that no allocation follows a number
// in it unchecked.
inline constexpr int microstatesMaxClusters = 64;
inline constexpr int microstatesMaxChannels = 4096;
inline constexpr int microstatesMaxRestarts = 100000;

enum class MicrostatesFileResult { ok, bad };

struct MicrostatesTemplates {
  std::vector<std::string> labels;  // channels
  std::vector<double> maps;         // clusters x labels.size()
  int clusters = 0;
};

[[nodiscard]] MicrostatesFileResult microstatesTemplatesParse(MicrostatesTemplates& templates, std::string_view text,
                                                              std::string& cause);

// Picks the template columns of the given channels, by label, without
// regard to case as a montage's labels match a recording's (a label missing
// from the file is an error; the file may not name a label twice in any case).
[[nodiscard]] MicrostatesFileResult microstatesTemplatesMatch(std::vector<double>& maps,
                                                              const MicrostatesTemplates& templates,
                                                              const std::vector<std::string>& channelLabels,
                                                              std::string& cause);

// Lines of frame indices, every line of the same count.
[[nodiscard]] MicrostatesFileResult microstatesInitParse(std::vector<std::vector<int>>& rows, std::string_view text,
                                                         std::string& cause);

// The text of a templates file (numbers to 17 significant digits, so that
// reading it back gives the same doubles).
[[nodiscard]] std::string microstatesTemplatesText(const std::vector<std::string>& labels, const double* maps,
                                                   int clusters);
