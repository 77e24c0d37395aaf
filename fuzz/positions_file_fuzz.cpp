// The electrode position readers on arbitrary text; the first byte picks the
// format.  Whatever they return must be usable as it stands.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "layouts/placement.h"
#include "layouts/positions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto format = static_cast<PositionsFormat>(data[0] % 7);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto electrodes = parsePositions(text, format);
  if (electrodes.size() > maxPositionsElectrodes) std::abort();
  for (const ElectrodePosition& e : electrodes) {
    if (!usableLabel(e.label) || isFiducial(e.label)) std::abort();
    const PlanePoint p = projectPosition(e);
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::hypot(p.x, p.y) > 3.1416) std::abort();
  }
  return 0;
}
