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
// numbers), a read of consecutive data records, and the event table.
enum class Request : std::int32_t { choose = 1, read = 2, events = 3 };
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

// The most events a table may hold, and the most distinct codes given a
// description: bound what either side holds.
constexpr std::uint32_t maxEvents = std::uint32_t{1} << 20;
constexpr std::uint32_t maxEventTypes = 4096;

// The answer to an events request: the head, then count events, then types
// descriptions (one for each code the table uses, as far as the library has
// words for it).
struct EventsReply {
  std::int32_t ok;  // 0: error says why, nothing follows
  std::uint32_t count;
  std::uint32_t types;
  std::uint32_t reserved;
  double sampleRate;  // of the positions and durations
  char error[textBytes];
};

struct Event {
  std::int64_t position;  // samples from the start, at the table's rate
  std::int64_t duration;  // samples; 0 for none
  std::uint16_t type;
  std::uint16_t reserved;
  std::uint32_t channel;  // 0: every channel
};

struct EventType {
  std::uint16_t type;
  std::uint8_t annotation;  // 1: the words are the recording's own (an EDF+ annotation), not the code's meaning
  std::uint8_t reserved;
  char text[textBytes];
};

}  // namespace librarywire
