#pragma once
// Epochs and their average: windows of a continuous recording around its
// events, each less its baseline, those whose peak-to-peak exceeds a bound
// left out, the rest averaged into one event-related potential.  The numbers
// are MNE-Python's mne.Epochs(raw, events, event_id, tmin, tmax, baseline,
// reject, preload=True).average(): the window's ends are taken to the nearest
// frame (tmin x rate and tmax x rate rounded, halves to even, as Python's
// round), the baseline spans the window's frames whose times lie within it,
// and an epoch that runs off either end of the recording is dropped.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recordings/recording_events.h"

struct EpochRequest {
  std::vector<std::string> conditions;  // codes ("1") or descriptions ("stim/A")
  double tmin = 0, tmax = 0;            // seconds from the event
  // standard: from the window's start to 0 (MNE's (None, 0)) when the window
  // starts before the event, else none.  window: from baselineStart to
  // baselineEnd, each the window's own end where not given.
  enum class Baseline : std::int16_t { standard, window, none } baseline = Baseline::standard;
  std::optional<double> baselineStart, baselineEnd;
  double rejectMicrovolts = 0;  // peak-to-peak above this on any used channel leaves an epoch out; 0: none
  bool operator==(const EpochRequest&) const = default;
};

// "CODES:TMIN:TMAX": codes or descriptions, comma-separated, and the window's
// ends in s or ms ("1,2:-100ms:500ms", "stim/A:-0.2:0.8").  False with why.
[[nodiscard]] bool parseEpochWindow(std::string_view text, EpochRequest& request, std::string& why);
// "TMIN:TMAX" (either may be empty: the window's end) or "none".
[[nodiscard]] bool parseEpochBaseline(std::string_view text, EpochRequest& request, std::string& why);
// Microvolts above 0.
[[nodiscard]] bool parseEpochReject(std::string_view text, EpochRequest& request, std::string& why);

// What became of the events asked for.
struct EpochCounts {
  std::int64_t events = 0;    // of the conditions asked for
  std::int64_t kept = 0;
  std::int64_t rejected = 0;  // peak-to-peak beyond the bound
  std::int64_t offEnd = 0;    // the window runs off the recording's start or end
  std::string rejectedOn;     // the channel of the first rejection's largest peak-to-peak
  std::int64_t firstFrame = 0;  // of the window, from the event (negative before it)
  std::int64_t frames = 0;      // of the window
  std::string summary;          // epochCountsText of these counts
  std::string brief;            // epochCountsBrief of them
};

enum class EpochResult : std::int16_t {
  ok,
  noSuchCondition,  // a condition that never occurs: cause names it and the codes that do
  windowTooLong,    // the window is longer than the recording
  badBaseline,      // the baseline lies outside the window, or holds no frame
  noEpoch,          // every epoch ran off the recording or was rejected
  noMemory,
};

// The average of the epochs of a continuous block (frames x channels,
// frame-major, microvolts) at `rate`, into average (window frames x channels).
// Peak-to-peak is judged on the used channels only, labels naming them.
[[nodiscard]] EpochResult averageEpochs(const float* values, std::int64_t frames, int channels, double rate,
                                        const std::vector<RecordingEvent>& events, const std::vector<int>& used,
                                        const std::vector<std::string>& labels, const EpochRequest& request,
                                        std::vector<float>& average, EpochCounts& counts, std::string& cause);

// "2 epochs of 3 kept (1 rejected: peak-to-peak above 100 µV on Cz; 1 runs
// off the recording)", for standard error and the figures' titles.
std::string epochCountsText(const EpochCounts& counts, const EpochRequest& request);
// "ERP of 2 of 4 epochs (1 rejected, 1 off the end)", for a figure's axis.
std::string epochCountsBrief(const EpochCounts& counts);
