#pragma once
// How the window's keyboard becomes BIOS key bytes.  Named keys come from
// scan codes (the key's place on the keyboard), characters from the text the
// desktop's layout produces, so every key works whatever the layout.  Pure
// functions over plain numbers: SDL's scan codes and modifier bits.
#include <string_view>
#include <vector>

#include "platform/keyboard.h"

struct WindowKey {
  enum Action { none, key, snapshot, toggleFullScreen } action = none;
  KeyCode code = 0;  // for key
};

// What a key press does, from its SDL scan code and SDL modifier bits.
WindowKey windowKeyFromScancode(int scancode, unsigned modifiers);

// A key press also arrives as text when it types a character.  The keyboard
// remembers a character it already produced from the scan code (keypad + and
// -) so that its text does not give it a second time.
struct WindowKeyboard {
  char echoToSkip = 0;
};

WindowKey windowKeyDown(WindowKeyboard& keyboard, int scancode, unsigned modifiers);
// The keys the typed text (UTF-8) gives: printable ASCII only.
std::vector<KeyCode> windowTextInput(WindowKeyboard& keyboard, std::string_view utf8);
