// The electrode position readers on arbitrary text; the first byte picks the
// format, or past the formats the reader of --channels' labels.  Whatever
// they return must be usable as it stands.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "layouts/channel_labels.h"
#include "layouts/placement.h"
#include "layouts/positions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 8 == 7) {
    std::vector<std::string> labels;
    std::string problem;
    const bool read = parseChannelLabels(text, data[0] & 8, labels, problem);
    if (read == labels.empty() || (!read && problem.empty())) std::abort();
    for (const std::string& label : labels)
      if (!channelLabelUsable(label) || labelLastWord(label).empty()) std::abort();
    return 0;
  }
  const auto format = static_cast<PositionsFormat>(data[0] % 7);
  const auto electrodes = parsePositions(text, format);
  if (electrodes.size() > maxPositionsElectrodes) std::abort();
  for (const ElectrodePosition& e : electrodes) {
    if (!usableLabel(e.label) || isFiducial(e.label)) std::abort();
    const PlanePoint p = projectPosition(e);
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::hypot(p.x, p.y) > 3.1416) std::abort();
  }
  return 0;
}
