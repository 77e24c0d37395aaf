#pragma once
// What passes between the program and the process that runs the signal
// library: records of fixed size holding plain numbers and bounded texts, so
// that nothing the library made is taken on trust before it is checked.
#include <cstddef>
#include <cstdint>

namespace librarywire {

constexpr std::size_t textBytes = 256;
constexpr std::size_t labelBytes = 96;
// The most channels a header may claim (GDF counts them in 16 bits).
constexpr std::uint32_t maxChannels = 65535;
// The most samples one read hands back: bounds what either side holds.
constexpr std::size_t readBudget = std::size_t{1} << 20;

struct Header {
  std::int32_t opened;  // 1: the library opened the file; 0: error says why
  std::uint32_t channels;
  std::uint32_t samplesPerRecord;
  std::int32_t reserved;
  double sampleRate;
  std::int64_t records;
  std::uint64_t headerBytes;
  std::int64_t bytesPerRecord;
  char error[textBytes];
};

struct Channel {
  char label[labelBytes];
  double scale;   // physical value = stored value x scale + offset
  double offset;
  double unitScale;  // of the unit code's prefix: 1e-6 for microvolts
  char unit[32];
  std::uint32_t samplesPerRecord;
  std::uint16_t unitCode;
  std::uint8_t on;
  std::uint8_t reserved;
};

// Requests: which channels a read returns (followed by that many channel
// numbers), and a read of consecutive data records.
enum class Request : std::int32_t { choose = 1, read = 2 };
struct RequestHead {
  Request request;
  std::uint32_t count;  // channels chosen, or records to read
  std::int64_t first;   // the first record to read
};

struct ReadReply {
  std::int32_t ok;
  std::uint32_t records;  // read; the samples follow: records x samples a record x channels chosen
  char error[textBytes];
};

}  // namespace librarywire
