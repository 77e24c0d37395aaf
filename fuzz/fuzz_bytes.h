#pragma once
// Values of the fuzz targets taken from their input bytes, zero past its end.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "montage/montage.h"

struct FuzzBytes {
  const std::uint8_t* data;
  std::size_t size, at = 0;

  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  std::int16_t int16() {
    const unsigned low = byte(), high = byte();
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
  }
  float real() {
    std::uint32_t bits = 0;
    for (int k = 0; k < 4; ++k) bits |= std::uint32_t(byte()) << (8 * k);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
};

// A grid and a reference node of any size and place, in and out of range.
inline Montage fuzzMontageGrid(FuzzBytes& in) {
  Montage montage;
  montage.gridColumns = in.int16();
  montage.gridRows = in.int16();
  montage.referenceCell = in.int16();
  return montage;
}

// A count byte and that many nodes, which may lie off the grid and be fewer
// or more than the channel count says; then the used channels follow.
inline void fuzzAssignment(FuzzBytes& in, Montage& montage) {
  montage.assignment.resize(in.byte());
  for (std::int16_t& node : montage.assignment) node = in.int16();
  montageFindUsedChannels(montage);
}
