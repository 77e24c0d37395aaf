// The one place that talks to the signal library.  It runs in a process of its
// own (library_child.cpp starts it) and answers over two descriptors with the
// plain records of library_wire.h; its header, flags and error fields stay here.
#include <biosig.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "recordings/library_child.h"
#include "recordings/library_wire.h"
#include "recordings/recording.h"

// The library's own headers carry the definitions it was built with; only the
// declarations are used here, so its pkg-config flags are not needed.

namespace {

void copyText(char* to, std::size_t size, const char* from) {
  std::strncpy(to, from ? from : "", size - 1);
  to[size - 1] = '\0';
}

// The event table as plain records: the events, then the words of each code
// they use.  The recording's own words (EDF+ annotations) are the codes below
// the length of its description table; the library names the others.
bool sendEvents(int fd, HDRTYPE* header) {
  librarywire::EventsReply reply{};
  const std::uint32_t count = header->EVENT.N;
  std::vector<librarywire::Event> events;
  std::vector<librarywire::EventType> types;
  if (count > librarywire::maxEvents) {
    copyText(reply.error, sizeof reply.error,
             ("more than " + std::to_string(librarywire::maxEvents) + " events").c_str());
    return libraryWireSend(fd, &reply, sizeof reply);
  }
  const bool table = header->EVENT.POS && header->EVENT.TYP;
  std::vector<bool> seen(65536, false);
  for (std::uint32_t k = 0; table && k < count; ++k) {
    librarywire::Event event{};
    event.position = header->EVENT.POS[k];
    event.duration = header->EVENT.DUR ? header->EVENT.DUR[k] : 0;
    event.type = header->EVENT.TYP[k];
    event.channel = header->EVENT.CHN ? header->EVENT.CHN[k] : 0;
    events.push_back(event);
    if (seen[event.type] || types.size() >= librarywire::maxEventTypes) continue;
    seen[event.type] = true;
    librarywire::EventType type{};
    type.type = event.type;
    const bool own = event.type < header->EVENT.LenCodeDesc && header->EVENT.CodeDesc &&
                     header->EVENT.CodeDesc[event.type];
    type.annotation = own ? 1 : 0;
    const char* words = own ? header->EVENT.CodeDesc[event.type] : GetEventDescription(header, k);
    copyText(type.text, sizeof type.text, words);
    types.push_back(type);
  }
  reply.ok = 1;
  reply.count = static_cast<std::uint32_t>(events.size());
  reply.types = static_cast<std::uint32_t>(types.size());
  reply.sampleRate = header->EVENT.SampleRate;
  return libraryWireSend(fd, &reply, sizeof reply) && libraryWireSend(fd, events.data(), events.size() * sizeof events[0]) &&
         libraryWireSend(fd, types.data(), types.size() * sizeof types[0]);
}

void libraryError(HDRTYPE* header, char* to, std::size_t size) {
  const char* message = header ? header->AS.B4C_ERRMSG : nullptr;
  if (message && *message) return copyText(to, size, message);
  const std::string text = header ? "error " + std::to_string(static_cast<int>(header->AS.B4C_ERRNUM)) : "";
  copyText(to, size, text.c_str());
}

}  // namespace

bool libraryWireSend(int fd, const void* data, std::size_t bytes) {
  const char* at = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t sent = send(fd, at, bytes, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    at += sent;
    bytes -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool libraryWireReceive(int fd, void* data, std::size_t bytes) {
  char* at = static_cast<char*>(data);
  while (bytes > 0) {
    const ssize_t got = recv(fd, at, bytes, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    bytes -= static_cast<std::size_t>(got);
  }
  return true;
}

void libraryServe(const std::string& path, int channel) {
  if (recordingFormatOfFile(path) == RecordingFormat::eeglab) return eeglabServe(path, channel);
  const int requests = channel, replies = channel;
  librarywire::Header head{};
  HDRTYPE* header = constructHDR(0, 0);
  if (header) {
    header->FLAG.UCAL = 0;               // physical values, not the stored integers
    header->FLAG.OVERFLOWDETECTION = 0;  // a saturated sample stays a number, never NaN
    header->FLAG.ROW_BASED_CHANNELS = 0;
    header->FLAG.ANONYMOUS = 1;
    header = sopen(path.c_str(), "r", header);
  }
  // Closed on every way out, so that an in-process server leaves nothing behind.
  struct Closer {
    HDRTYPE*& header;
    ~Closer() {
      if (!header) return;
      sclose(header);
      destructHDR(header);
    }
  } closer{header};
  if (!header) {
    copyText(head.error, sizeof head.error, "the signal library could not start reading");
  } else if (biosig_check_error(header) || header->FILE.OPEN == 0) {
    libraryError(header, head.error, sizeof head.error);
  } else {
    head.opened = 1;
    head.channels = header->NS;
    head.samplesPerRecord = header->SPR;
    head.sampleRate = header->SampleRate;
    head.records = static_cast<std::int64_t>(header->NRec);
    head.headerBytes = header->HeadLen;
    head.bytesPerRecord = static_cast<std::int64_t>(header->AS.bpb);
    if (!header->CHANNEL) head.channels = 0;
  }
  if (!libraryWireSend(replies, &head, sizeof head)) return;
  if (!head.opened) return;
  // The parent refuses more channels than this; they are not sent.
  if (head.channels > librarywire::maxChannels) return;
  for (std::uint32_t k = 0; k < head.channels; ++k) {
    const CHANNEL_TYPE& from = header->CHANNEL[k];
    librarywire::Channel channel{};
    copyText(channel.label, sizeof channel.label, from.Label);
    channel.scale = from.Cal;
    channel.offset = from.Off;
    channel.unitScale = PhysDimScale(from.PhysDimCode);
    copyText(channel.unit, sizeof channel.unit, PhysDim3(from.PhysDimCode));
    channel.samplesPerRecord = from.SPR;
    channel.unitCode = from.PhysDimCode;
    channel.on = from.OnOff != 0;
    if (!libraryWireSend(replies, &channel, sizeof channel)) return;
  }

  std::vector<double> buffer;
  std::size_t chosen = 0;
  for (librarywire::RequestHead request{}; libraryWireReceive(requests, &request, sizeof request);) {
    if (request.request == librarywire::Request::choose) {
      if (request.count == 0 || request.count > head.channels) return;
      std::vector<std::uint32_t> channels(request.count);
      if (!libraryWireReceive(requests, channels.data(), channels.size() * sizeof channels[0])) return;
      for (std::uint32_t k = 0; k < head.channels; ++k) header->CHANNEL[k].OnOff = 0;
      for (const std::uint32_t k : channels) {
        if (k >= head.channels) return;
        header->CHANNEL[k].OnOff = 1;
      }
      chosen = channels.size();
      continue;
    }
    if (request.request == librarywire::Request::events) {
      if (!sendEvents(replies, header)) return;
      continue;
    }
    if (request.request != librarywire::Request::read || chosen == 0) return;
    const std::size_t recordValues = std::size_t{head.samplesPerRecord} * chosen;
    if (recordValues == 0 || request.count == 0 || request.count > librarywire::readBudget / recordValues ||
        request.first < 0)
      return;
    librarywire::ReadReply reply{};
    try {
      buffer.resize(request.count * recordValues);
    } catch (const std::bad_alloc&) {
      copyText(reply.error, sizeof reply.error, "no memory for the samples");
      libraryWireSend(replies, &reply, sizeof reply);
      return;
    }
    // The library's own bookkeeping of what it holds in memory leads sread to
    // index its raw buffer past its end for any record not at the start of
    // the file (a crash on records beyond the first hundred or so).  Saying
    // that it holds nothing, from the record asked for, makes it load the
    // records it is asked for and index them from there.
    header->AS.first = static_cast<std::size_t>(request.first);
    header->AS.length = 0;
    const std::size_t got =
        sread(buffer.data(), static_cast<std::size_t>(request.first), request.count, header);
    reply.ok = !biosig_check_error(header) && got == request.count;
    reply.records = static_cast<std::uint32_t>(std::min<std::size_t>(got, request.count));
    if (!reply.ok) libraryError(header, reply.error, sizeof reply.error);
    if (!libraryWireSend(replies, &reply, sizeof reply)) return;
    if (reply.ok && !libraryWireSend(replies, buffer.data(), request.count * recordValues * sizeof(double))) return;
  }
}
