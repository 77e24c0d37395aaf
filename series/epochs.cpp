#include "series/epochs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <new>

namespace {

// A time in seconds: a number, in s unless it ends in "ms" (or "s").
bool parseTime(std::string_view text, double& seconds) {
  double scale = 1;
  if (text.ends_with("ms")) {
    scale = 1000;
    text.remove_suffix(2);
  } else if (text.ends_with("s")) {
    text.remove_suffix(1);
  }
  double value = 0;
  const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || failed != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) ||
      std::fabs(value) > 1e9)
    return false;
  seconds = value / scale;
  return true;
}

bool isCode(std::string_view text, std::int32_t& code) {
  const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), code);
  return !text.empty() && failed == std::errc{} && end == text.data() + text.size();
}

std::string microvolts(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// The codes that occur, each with its count and words: "1 (4), 2 (3), 1255 Response/R255 (2)".
std::string codesPresent(const std::vector<RecordingEvent>& events) {
  std::map<std::int32_t, std::pair<std::int64_t, std::string>> codes;
  for (const RecordingEvent& event : events) {
    auto& entry = codes[event.code];
    ++entry.first;
    entry.second = event.description;
  }
  std::string text;
  std::size_t shown = 0;
  for (const auto& [code, entry] : codes) {
    if (++shown > 40) {
      text += ", ...";
      break;
    }
    text += (text.empty() ? "" : ", ") + std::to_string(code) + (entry.second.empty() ? "" : " " + entry.second) +
            " (" + std::to_string(entry.first) + ")";
  }
  return text;
}

}  // namespace

bool parseEpochWindow(std::string_view text, EpochRequest& request, std::string& why) {
  const std::size_t second = text.rfind(':');
  const std::size_t first = second == std::string_view::npos || second == 0 ? std::string_view::npos
                                                                              : text.rfind(':', second - 1);
  if (first == std::string_view::npos) {
    why = "needs CODES:TMIN:TMAX, for example 1,2:-100ms:500ms, not '" + std::string(text) + "'";
    return false;
  }
  if (!parseTime(text.substr(first + 1, second - first - 1), request.tmin) ||
      !parseTime(text.substr(second + 1), request.tmax)) {
    why = "the window's ends must be times in s or ms, such as -100ms or 0.5, not '" +
          std::string(text.substr(first + 1)) + "'";
    return false;
  }
  if (request.tmin > request.tmax) {
    why = "the window must not end before it starts ('" + std::string(text.substr(first + 1)) + "')";
    return false;
  }
  request.conditions.clear();
  std::string_view codes = text.substr(0, first);
  for (;;) {
    const std::size_t comma = codes.find(',');
    const std::string_view one = codes.substr(0, comma);
    if (one.empty()) {
      why = "needs at least one code or description before the window, each between commas";
      return false;
    }
    request.conditions.emplace_back(one);
    if (comma == std::string_view::npos) break;
    codes.remove_prefix(comma + 1);
  }
  return true;
}

bool parseEpochBaseline(std::string_view text, EpochRequest& request, std::string& why) {
  if (text == "none") {
    request.baseline = EpochRequest::Baseline::none;
    return true;
  }
  const std::size_t colon = text.find(':');
  double start = 0, end = 0;
  const std::string_view from = text.substr(0, colon), to = colon == text.npos ? "" : text.substr(colon + 1);
  if (colon == text.npos || (!from.empty() && !parseTime(from, start)) || (!to.empty() && !parseTime(to, end))) {
    why = "needs TMIN:TMAX in s or ms (either may be left empty for the window's end), or none, not '" +
          std::string(text) + "'";
    return false;
  }
  request.baseline = EpochRequest::Baseline::window;
  request.baselineStart = from.empty() ? std::nullopt : std::optional<double>(start);
  request.baselineEnd = to.empty() ? std::nullopt : std::optional<double>(end);
  if (request.baselineStart && request.baselineEnd && start > end) {
    why = "the baseline must not end before it starts ('" + std::string(text) + "')";
    return false;
  }
  return true;
}

bool parseEpochReject(std::string_view text, EpochRequest& request, std::string& why) {
  double value = 0;
  const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || failed != std::errc{} || end != text.data() + text.size() || !(value > 0) ||
      !std::isfinite(value)) {
    why = "needs a peak-to-peak bound in microvolts above 0, not '" + std::string(text) + "'";
    return false;
  }
  request.rejectMicrovolts = value;
  return true;
}

EpochResult averageEpochs(const float* values, std::int64_t frames, int channels, double rate,
                          const std::vector<RecordingEvent>& events, const std::vector<int>& used,
                          const std::vector<std::string>& labels, const EpochRequest& request,
                          std::vector<float>& average, EpochCounts& counts, std::string& cause) {
  counts = EpochCounts{};
  average.clear();
  // The window's frames from the event, as MNE takes them: each end rounded
  // to the nearest frame, a half to the even one.
  const double low = std::nearbyint(request.tmin * rate), high = std::nearbyint(request.tmax * rate);
  // Ends beyond 2^62 frames (a window in seconds at a rate of millions) are no window of this recording.
  constexpr double farthest = 4.6e18;
  if (!(high - low + 1 <= double(frames)) || !(std::fabs(low) < farthest) || !(std::fabs(high) < farthest)) {
    char text[160];
    std::snprintf(text, sizeof text, "the window of %.10g to %.10g ms is longer than the recording (%lld frames at %g Hz)",
                  request.tmin * 1000, request.tmax * 1000, static_cast<long long>(frames), rate);
    cause = text;
    return EpochResult::windowTooLong;
  }
  const std::int64_t first = std::int64_t(low), length = std::int64_t(high) - first + 1;
  counts.firstFrame = first;
  counts.frames = length;
  std::vector<double> times(static_cast<std::size_t>(length));
  for (std::int64_t k = 0; k < length; ++k) times[std::size_t(k)] = double(first + k) / rate;

  // The baseline's frames of the window, as mne.baseline.rescale finds them.
  std::int64_t from = 0, to = 0;
  std::optional<double> start, end;
  bool baseline = false;
  if (request.baseline == EpochRequest::Baseline::standard && first < 0) {
    baseline = true;
    end = 0.0;
  } else if (request.baseline == EpochRequest::Baseline::window) {
    baseline = true;
    start = request.baselineStart;
    end = request.baselineEnd;
  }
  if (baseline) {
    const double step = 1 / rate, bmin = start.value_or(times.front()), bmax = end.value_or(times.back());
    from = 0;
    to = length;
    if (start) from = std::find_if(times.begin(), times.end(), [&](double t) { return t >= *start; }) - times.begin();
    if (end) to = std::find_if(times.rbegin(), times.rend(), [&](double t) { return t <= *end; }).base() - times.begin();
    if (bmin < times.front() - step || bmax > times.back() + step || from >= to) {
      char text[200];
      std::snprintf(text, sizeof text, "the baseline of %.10g to %.10g ms is not within the window of %.10g to %.10g ms",
                    bmin * 1000, bmax * 1000, times.front() * 1000, times.back() * 1000);
      cause = text;
      return EpochResult::badBaseline;
    }
  }

  // The events of the conditions asked for; each condition must occur.
  std::vector<bool> chosen(events.size(), false);
  for (const std::string& condition : request.conditions) {
    std::int32_t code = 0;
    const bool byCode = isCode(condition, code);
    bool found = false;
    for (std::size_t k = 0; k < events.size(); ++k) {
      if (byCode ? events[k].code == code : events[k].description == condition) chosen[k] = found = true;
    }
    if (!found) {
      cause = (byCode ? "code " : "description '") + condition + (byCode ? "" : "'") + " does not occur; " +
              (events.empty() ? std::string("the recording has no events") : "its events are " + codesPresent(events));
      return EpochResult::noSuchCondition;
    }
  }

  const std::size_t width = std::size_t(channels), cells = std::size_t(length) * width;
  std::vector<double> sum, epoch, mean(width, 0.0);
  try {
    sum.assign(cells, 0.0);
    epoch.assign(cells, 0.0);
  } catch (const std::bad_alloc&) {
    return EpochResult::noMemory;
  }
  for (std::size_t k = 0; k < events.size(); ++k) {
    if (!chosen[k]) continue;
    ++counts.events;
    const std::int64_t at = events[k].frame + first;
    if (at < 0 || at > frames - length) {
      ++counts.offEnd;
      continue;
    }
    const float* window = values + std::size_t(at) * width;
    for (std::size_t i = 0; i < cells; ++i) epoch[i] = window[i];
    if (baseline) {
      std::fill(mean.begin(), mean.end(), 0.0);
      for (std::int64_t f = from; f < to; ++f)
        for (std::size_t c = 0; c < width; ++c) mean[c] += epoch[std::size_t(f) * width + c];
      for (std::size_t c = 0; c < width; ++c) mean[c] /= double(to - from);
      for (std::size_t i = 0; i < cells; ++i) epoch[i] -= mean[i % width];
    }
    if (request.rejectMicrovolts > 0) {
      double worst = 0;
      int worstChannel = -1;
      for (const int c : used) {
        double lo = epoch[std::size_t(c)], hi = lo;
        for (std::int64_t f = 1; f < length; ++f) {
          lo = std::min(lo, epoch[std::size_t(f) * width + std::size_t(c)]);
          hi = std::max(hi, epoch[std::size_t(f) * width + std::size_t(c)]);
        }
        if (hi - lo > request.rejectMicrovolts && hi - lo > worst) {
          worst = hi - lo;
          worstChannel = c;
        }
      }
      if (worstChannel >= 0) {
        if (counts.rejected++ == 0 && std::size_t(worstChannel) < labels.size())
          counts.rejectedOn = labels[std::size_t(worstChannel)];
        continue;
      }
    }
    ++counts.kept;
    for (std::size_t i = 0; i < cells; ++i) sum[i] += epoch[i];
  }
  if (counts.kept == 0) {
    cause = "no epoch is left of the " + std::to_string(counts.events) + " asked for: " +
            epochCountsText(counts, request);
    return EpochResult::noEpoch;
  }
  try {
    average.resize(cells);
  } catch (const std::bad_alloc&) {
    return EpochResult::noMemory;
  }
  for (std::size_t i = 0; i < cells; ++i) average[i] = static_cast<float>(sum[i] / double(counts.kept));
  return EpochResult::ok;
}

std::string epochCountsText(const EpochCounts& counts, const EpochRequest& request) {
  std::string text = std::to_string(counts.kept) + " epoch" + (counts.kept == 1 ? "" : "s") + " of " +
                     std::to_string(counts.events) + " kept";
  std::string reasons;
  if (counts.rejected > 0)
    reasons = std::to_string(counts.rejected) + " rejected: peak-to-peak above " +
              microvolts(request.rejectMicrovolts) + " \xC2\xB5V" +
              (counts.rejectedOn.empty() ? "" : " (first on " + counts.rejectedOn + ")");
  if (counts.offEnd > 0)
    reasons += (reasons.empty() ? "" : "; ") + std::to_string(counts.offEnd) +
               (counts.offEnd == 1 ? " runs" : " run") + " off the recording";
  return reasons.empty() ? text : text + " (" + reasons + ")";
}

std::string epochCountsBrief(const EpochCounts& counts) {
  std::string text = "ERP of " + std::to_string(counts.kept) + " of " + std::to_string(counts.events) + " epoch" +
                     (counts.events == 1 ? "" : "s");
  std::string reasons;
  if (counts.rejected > 0) reasons = std::to_string(counts.rejected) + " rejected";
  if (counts.offEnd > 0) reasons += (reasons.empty() ? "" : ", ") + std::to_string(counts.offEnd) + " off the end";
  return reasons.empty() ? text : text + " (" + reasons + ")";
}
