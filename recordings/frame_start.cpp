/*
 * Turns the text of a start into a frame index in two steps: parsing gives a frame number or
 * seconds without needing a recording, and resolving then applies the sampling rate. Both write
 * their result only on success.
 */
#include "recordings/frame_start.h"

#include <cmath>

namespace {

// The largest frame number taken: well inside both int64 and the range of
// doubles that hold every integer exactly.
constexpr double largestFrame = 9007199254740992.0;  // 2^53

}  // namespace

bool parseFrameStart(std::string_view text, FrameStart& start, std::string& error) {
  // Copied before the suffix is cut from text, so that messages quote the whole input.
  const std::string shown(text);
  if (text.starts_with('-')) {
    error = "the start \"" + shown + "\" is negative";
    return false;
  }
  FrameStart::Kind kind = FrameStart::frame;
  double scale = 1;
  // Tested before the plain s, which 800ms also ends with.
  if (text.ends_with("ms")) {
    kind = FrameStart::seconds;
    scale = 0.001;
    text.remove_suffix(2);
  } else if (text.ends_with('s')) {
    kind = FrameStart::seconds;
    text.remove_suffix(1);
  }
  // Digits, and for a time an optional decimal point with digits after it.
  double value = 0, fraction = 0, place = 1;
  bool digits = false, point = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      digits = true;
      if (point) {
        place /= 10;
        fraction += (c - '0') * place;
      } else {
        value = value * 10 + (c - '0');
      }
    } else if (c == '.' && kind == FrameStart::seconds && !point) {
      point = true;
    } else {
      digits = false;
      break;
    }
  }
  // A digit run too long for a double becomes infinity and fails here too.
  if (!digits || value > largestFrame) {
    error = "the start \"" + shown + "\" is neither a frame number (1200) nor a time (2.5s, 800ms)";
    return false;
  }
  start.kind = kind;
  start.value = (value + fraction) * scale;
  return true;
}

bool resolveFrameStart(const FrameStart& start, std::optional<double> samplingRateHz, std::int64_t& frame,
                       std::string& error) {
  double value = start.value;
  if (start.kind == FrameStart::seconds) {
    if (!samplingRateHz || !(*samplingRateHz > 0)) {
      error = "a start given as a time needs a recording with a sampling rate; give a frame number";
      return false;
    }
    // Halves go to the even frame in the default rounding mode: 0.5s at 25 Hz is 12.5, so frame
    // 12.
    value = std::nearbyint(start.value * *samplingRateHz);
  }
  // Written so that NaN fails too; the bounds keep the cast below within int64.
  if (!(value >= 0) || value > largestFrame) {
    error = "the start is beyond any frame";
    return false;
  }
  frame = static_cast<std::int64_t>(value);
  return true;
}
