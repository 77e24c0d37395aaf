#include "montage/montage.h"

#include <algorithm>

void montageFindUsedChannels(Montage& montage) {
  montage.usedChannels.clear();
  const int channels =
      std::min<int>(std::max<int>(montage.channelCount, 0), static_cast<int>(montage.assignment.size()));
  for (int c = 0; c < channels; ++c)
    if (montage.assignment[static_cast<std::size_t>(c)] >= 0) montage.usedChannels.push_back(c);
}
