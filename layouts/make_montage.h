#pragma once
// A complete montage file made from an electrode layout: every channel's
// electrode placed on the map grid, with a comment header that lists where
// each channel went.
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct MakeMontageRequest {
  std::string positions;                // a built-in layout's name or a position file
  std::optional<std::string> channels;  // comma-separated labels, or a recording
  int gridSide = 0;                     // 0: the smallest grid that works
  std::optional<std::string> reference;
  std::optional<std::string> output;  // the file to write; none: standard output
  std::vector<std::string> exclude{};  // channels written as excluded (--exclude), by label
};

// The labels of a recording's data channels in file order; false with a
// problem (one line) when the file cannot be read as a recording.
using RecordingLabels =
    std::function<bool(const std::string& path, std::vector<std::string>& labels, std::string& problem)>;

enum class MakeMontageResult { made, failed };

// text: the montage file when made.  messages: lines for standard error, each
// "veskan: WHAT: what is wrong", also when made (channels left out).  Without
// recordingLabels, the channel source is always a list of labels.
MakeMontageResult makeMontage(const MakeMontageRequest& request, const RecordingLabels& recordingLabels,
                              std::string& text, std::string& messages);

// The names of the built-in layouts, comma-separated, for messages and help.
std::string builtinLayoutNames();

// The command: the montage to standard output or to request.output (under a
// temporary name until complete, so a failure leaves nothing), the messages to
// standard error; 0 when made, 1 when not.
int runMakeMontage(const MakeMontageRequest& request, const RecordingLabels& recordingLabels);
