#include "platform/keyboard.h"

#include <cstdio>
#include <cstdlib>

#include "platform/frontend.h"

namespace {
// Large enough for any burst a user or a key script can type between two reads.
constexpr int bufferSize = 256;
std::uint8_t buffer[bufferSize];
int head = 0;
int count = 0;
}  // namespace

void keyPushByte(std::uint8_t byte) {
  if (count == bufferSize) return;
  buffer[(head + count) % bufferSize] = byte;
  ++count;
}

void keyPushCode(KeyCode code) {
  if (code > 0xFF) {
    keyPushByte(0);
    keyPushByte(static_cast<std::uint8_t>(code >> 8));
  } else {
    keyPushByte(static_cast<std::uint8_t>(code));
  }
}

int keyBufferCount() { return count; }

void keyBufferClear() { head = count = 0; }

int keyWaiting() {
  if (count == 0) {
    const FrontEnd* fe = frontEnd();
    if (fe && fe->pollKeys) fe->pollKeys();
  }
  return count > 0;
}

int keyRead() {
  if (count == 0) {
    const FrontEnd* fe = frontEnd();
    if (!fe || !fe->waitForKey) {
      // Nothing can ever supply a key: waiting would hang forever.
      std::fputs("keyRead: no key and no front end to wait on\n", stderr);
      std::abort();
    }
    fe->present();
    while (count == 0) fe->waitForKey();
    frontEndRestartPresentClock();
  }
  const std::uint8_t byte = buffer[head];
  head = (head + 1) % bufferSize;
  --count;
  return byte;
}

KeyCode keyReadCode() {
  const int first = keyRead();
  if (first != 0) return static_cast<KeyCode>(first);
  return static_cast<KeyCode>(keyRead() << 8);
}
