#pragma once
// Values of the fuzz targets taken from their input bytes, zero past its end.
#include <cstddef>
#include <cstdint>
#include <cstring>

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
