#pragma once
// The keyboard as the program sees it: a BIOS-style buffer of key bytes.
// An ordinary key is one byte (its character code); an extended key is the
// byte 0 followed by its scan code.  Front ends put keys in, the program
// takes them out with keyRead/keyWaiting.
#include <cstdint>

using KeyCode = std::uint16_t;

namespace Key {
inline constexpr KeyCode backspace = 8, tab = 9, enter = 13, esc = 27, plus = 0x2B, minus = 0x2D;
inline constexpr KeyCode f1 = 0x3B00, f2 = 0x3C00, f3 = 0x3D00, f4 = 0x3E00, f5 = 0x3F00, f6 = 0x4000,
                         f7 = 0x4100, f8 = 0x4200, f9 = 0x4300, f10 = 0x4400, f11 = 0x8500, f12 = 0x8600;
inline constexpr KeyCode home = 0x4700, up = 0x4800, pageUp = 0x4900, left = 0x4B00, right = 0x4D00,
                         end = 0x4F00, down = 0x5000, pageDown = 0x5100, ins = 0x5200, del = 0x5300;
inline constexpr KeyCode ctrlLeft = 0x7300, ctrlRight = 0x7400, ctrlUp = 0x8D00, ctrlDown = 0x9100;
// Ctrl+letter reads as the letter's control character, as on a PC keyboard.
inline constexpr KeyCode ctrlK = 11, ctrlU = 21;
}  // namespace Key

// Blocks until a key byte is available (asking the front end for keys when the
// buffer is empty) and returns it: a character code, or 0 then a scan code.
int keyRead();

// Nonzero while a key byte waits in the buffer; the byte stays there.  Keys the
// user has already typed are fetched from the front end without blocking.
int keyWaiting();

// One whole key: its character code, or for an extended key (keyRead gave 0)
// its scan code x 256.
KeyCode keyReadCode();

// Front ends and tests put keys into the buffer with these.  A full buffer
// drops the key, as the BIOS did (with a bell there; here silently).
void keyPushByte(std::uint8_t byte);
void keyPushCode(KeyCode code);
int keyBufferCount();
void keyBufferClear();
