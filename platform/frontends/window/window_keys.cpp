#include "platform/frontends/window/window_keys.h"

#include <SDL_keyboard.h>
#include <SDL_scancode.h>

namespace {
// The extended keys with their BIOS scan codes, plain and with Ctrl.  Zero
// means the BIOS had no code for the combination and the plain one is given.
struct ExtendedKey {
  SDL_Scancode scancode;
  KeyCode plain;
  KeyCode withCtrl;
};

constexpr ExtendedKey extendedKeys[] = {
    {SDL_SCANCODE_F1, Key::f1, 0},
    {SDL_SCANCODE_F2, Key::f2, 0},
    {SDL_SCANCODE_F3, Key::f3, 0},
    {SDL_SCANCODE_F4, Key::f4, 0},
    {SDL_SCANCODE_F5, Key::f5, 0},
    {SDL_SCANCODE_F6, Key::f6, 0},
    {SDL_SCANCODE_F7, Key::f7, 0},
    {SDL_SCANCODE_F8, Key::f8, 0},
    {SDL_SCANCODE_F9, Key::f9, 0},
    {SDL_SCANCODE_F10, Key::f10, 0},
    {SDL_SCANCODE_F11, Key::f11, 0},
    {SDL_SCANCODE_UP, Key::up, Key::ctrlUp},
    {SDL_SCANCODE_DOWN, Key::down, Key::ctrlDown},
    {SDL_SCANCODE_LEFT, Key::left, Key::ctrlLeft},
    {SDL_SCANCODE_RIGHT, Key::right, Key::ctrlRight},
    {SDL_SCANCODE_HOME, Key::home, 0x7700},
    {SDL_SCANCODE_END, Key::end, 0x7500},
    {SDL_SCANCODE_PAGEUP, Key::pageUp, 0x8400},
    {SDL_SCANCODE_PAGEDOWN, Key::pageDown, 0x7600},
    {SDL_SCANCODE_INSERT, Key::ins, 0},
    {SDL_SCANCODE_DELETE, Key::del, 0},
};

// The keypad's second meaning when it does not type digits.
struct KeypadKey {
  SDL_Scancode scancode;
  SDL_Scancode sameAs;
};

constexpr KeypadKey keypadKeys[] = {
    {SDL_SCANCODE_KP_8, SDL_SCANCODE_UP},     {SDL_SCANCODE_KP_2, SDL_SCANCODE_DOWN},
    {SDL_SCANCODE_KP_4, SDL_SCANCODE_LEFT},   {SDL_SCANCODE_KP_6, SDL_SCANCODE_RIGHT},
    {SDL_SCANCODE_KP_7, SDL_SCANCODE_HOME},   {SDL_SCANCODE_KP_1, SDL_SCANCODE_END},
    {SDL_SCANCODE_KP_9, SDL_SCANCODE_PAGEUP}, {SDL_SCANCODE_KP_3, SDL_SCANCODE_PAGEDOWN},
    {SDL_SCANCODE_KP_0, SDL_SCANCODE_INSERT}, {SDL_SCANCODE_KP_PERIOD, SDL_SCANCODE_DELETE},
};

WindowKey give(KeyCode code) { return WindowKey{WindowKey::key, code}; }

WindowKey extendedKey(int scancode, bool ctrl) {
  for (const ExtendedKey& k : extendedKeys)
    if (k.scancode == scancode) return give(ctrl && k.withCtrl ? k.withCtrl : k.plain);
  return WindowKey{};
}
}  // namespace

WindowKey windowKeyFromScancode(int scancode, unsigned modifiers) {
  const bool ctrl = modifiers & KMOD_CTRL;
  const bool shift = modifiers & KMOD_SHIFT;
  const bool alt = modifiers & KMOD_ALT;
  switch (scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      return alt ? WindowKey{WindowKey::toggleFullScreen, 0} : give(Key::enter);
    case SDL_SCANCODE_ESCAPE:
      return give(Key::esc);
    case SDL_SCANCODE_BACKSPACE:
      return give(Key::backspace);
    case SDL_SCANCODE_TAB:
      // Shift+Tab is the BIOS's back tab.
      return give(shift ? KeyCode{0x0F00} : Key::tab);
    case SDL_SCANCODE_KP_PLUS:
      return give(Key::plus);
    case SDL_SCANCODE_KP_MINUS:
      return give(Key::minus);
    case SDL_SCANCODE_K:
      // The letter itself arrives as text; with Ctrl the desktop sends no text.
      return ctrl ? give(Key::ctrlK) : WindowKey{};
    case SDL_SCANCODE_U:
      return ctrl ? give(Key::ctrlU) : WindowKey{};
    case SDL_SCANCODE_PRINTSCREEN:
    case SDL_SCANCODE_F12:
      return WindowKey{WindowKey::snapshot, 0};
    default:
      break;
  }
  for (const KeypadKey& k : keypadKeys) {
    if (k.scancode != scancode) continue;
    // Shift turns Num Lock's meaning round for the moment, as on a PC.
    const bool typesDigits = static_cast<bool>(modifiers & KMOD_NUM) != shift;
    if (typesDigits) return WindowKey{};
    return extendedKey(k.sameAs, ctrl);
  }
  return extendedKey(scancode, ctrl);
}

WindowKey windowKeyDown(WindowKeyboard& keyboard, int scancode, unsigned modifiers) {
  const WindowKey result = windowKeyFromScancode(scancode, modifiers);
  const bool printable = result.action == WindowKey::key && result.code >= 0x20 && result.code < 0x7F;
  keyboard.echoToSkip = printable ? static_cast<char>(result.code) : 0;
  return result;
}

std::vector<KeyCode> windowTextInput(WindowKeyboard& keyboard, std::string_view utf8) {
  std::vector<KeyCode> keys;
  const char echo = keyboard.echoToSkip;
  keyboard.echoToSkip = 0;
  if (echo && utf8.size() == 1 && utf8[0] == echo) return keys;
  // Bytes of multi-byte characters are all 0x80 or above, so they drop out here.
  for (char c : utf8) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) keys.push_back(byte);
  }
  return keys;
}
