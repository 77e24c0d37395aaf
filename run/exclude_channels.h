#pragma once
// Bad channels left out of a run (--exclude): the montage keeps their
// electrodes' places, but they take no part in the maps, which are drawn over
// the other channels.
#include <array>
#include <string>
#include <vector>

#include "montage/montage.h"

// Makes each named channel unused in montage: found by the montage's labels,
// or without LABELS by the first file's data channels in file order.  Every
// file that is a recording must have each label (matched without regard to
// case).  False with cause (for "--exclude: CAUSE", naming the label and the file) and the montage
// unchanged when one is missing or nothing would be left.
[[nodiscard]] bool excludeChannels(Montage& montage, const std::vector<std::string>& labels,
                                   const std::array<std::string, 2>& files, std::string& cause);
