/*
 * Checks the two routes by which a key press becomes a key code: a scancode with modifier bits,
 * and the text that the keyboard layout types. The scancode table calls windowKeyFromScancode,
 * which takes no keyboard state. The text tests go through a WindowKeyboard, which carries what a
 * key down did over to the text that follows it. Scancodes, modifiers and strings are passed in
 * directly, so no window or event loop is needed.
 */
#include "platform/frontends/window/window_keys.h"

#include <SDL_keyboard.h>
#include <SDL_scancode.h>
#include <gtest/gtest.h>

namespace {

// One row of the scancode table. Rows whose action is not WindowKey::key expect code 0.
struct Case {
  SDL_Scancode scancode;
  unsigned modifiers;
  WindowKey::Action action;
  KeyCode code;
};

// No modifier held. WindowKey::none in the same rows is an action, not a modifier set.
constexpr unsigned none = KMOD_NONE;
constexpr unsigned numLock = KMOD_NUM;

TEST(WindowKeys, ScancodesGiveTheBiosKeys) {
  // Num Lock is set on some keys outside the keypad to show that it changes nothing there: Down
  // with Num Lock is still Key::down, while KP_8 with Num Lock gives no key. Left and right Ctrl,
  // Shift and Alt are mixed through the rows because either side must count.
  const Case cases[] = {
      {SDL_SCANCODE_RETURN, none, WindowKey::key, Key::enter},
      {SDL_SCANCODE_KP_ENTER, numLock, WindowKey::key, Key::enter},
      {SDL_SCANCODE_ESCAPE, none, WindowKey::key, Key::esc},
      {SDL_SCANCODE_BACKSPACE, KMOD_LSHIFT, WindowKey::key, Key::backspace},
      {SDL_SCANCODE_TAB, none, WindowKey::key, Key::tab},
      {SDL_SCANCODE_TAB, KMOD_RSHIFT, WindowKey::key, 0x0F00},
      {SDL_SCANCODE_F1, none, WindowKey::key, Key::f1},
      {SDL_SCANCODE_F2, none, WindowKey::key, Key::f2},
      {SDL_SCANCODE_F10, KMOD_LSHIFT, WindowKey::key, Key::f10},
      {SDL_SCANCODE_F11, none, WindowKey::key, Key::f11},
      {SDL_SCANCODE_UP, none, WindowKey::key, Key::up},
      {SDL_SCANCODE_DOWN, numLock, WindowKey::key, Key::down},
      {SDL_SCANCODE_LEFT, KMOD_LSHIFT, WindowKey::key, Key::left},
      {SDL_SCANCODE_RIGHT, none, WindowKey::key, Key::right},
      {SDL_SCANCODE_LEFT, KMOD_LCTRL, WindowKey::key, Key::ctrlLeft},
      {SDL_SCANCODE_RIGHT, KMOD_RCTRL, WindowKey::key, Key::ctrlRight},
      {SDL_SCANCODE_UP, KMOD_LCTRL, WindowKey::key, Key::ctrlUp},
      {SDL_SCANCODE_DOWN, KMOD_LCTRL | numLock, WindowKey::key, Key::ctrlDown},
      {SDL_SCANCODE_HOME, none, WindowKey::key, Key::home},
      {SDL_SCANCODE_END, none, WindowKey::key, Key::end},
      {SDL_SCANCODE_PAGEUP, none, WindowKey::key, Key::pageUp},
      {SDL_SCANCODE_PAGEDOWN, none, WindowKey::key, Key::pageDown},
      {SDL_SCANCODE_HOME, KMOD_LCTRL, WindowKey::key, 0x7700},
      {SDL_SCANCODE_PAGEDOWN, KMOD_LCTRL, WindowKey::key, 0x7600},
      {SDL_SCANCODE_INSERT, none, WindowKey::key, Key::ins},
      {SDL_SCANCODE_DELETE, KMOD_LCTRL, WindowKey::key, Key::del},
      {SDL_SCANCODE_KP_PLUS, numLock, WindowKey::key, Key::plus},
      {SDL_SCANCODE_KP_MINUS, none, WindowKey::key, Key::minus},
      // The keypad moves the cursor unless Num Lock (or Shift against it) makes it type digits.
      {SDL_SCANCODE_KP_8, none, WindowKey::key, Key::up},
      {SDL_SCANCODE_KP_4, KMOD_LCTRL, WindowKey::key, Key::ctrlLeft},
      {SDL_SCANCODE_KP_3, none, WindowKey::key, Key::pageDown},
      {SDL_SCANCODE_KP_PERIOD, none, WindowKey::key, Key::del},
      {SDL_SCANCODE_KP_0, numLock | KMOD_LSHIFT, WindowKey::key, Key::ins},
      {SDL_SCANCODE_KP_8, numLock, WindowKey::none, 0},
      {SDL_SCANCODE_KP_8, KMOD_LSHIFT, WindowKey::none, 0},
      {SDL_SCANCODE_KP_5, none, WindowKey::none, 0},
      // Characters come from the text the layout types, never from the key's place.
      {SDL_SCANCODE_A, none, WindowKey::none, 0},
      {SDL_SCANCODE_SPACE, none, WindowKey::none, 0},
      {SDL_SCANCODE_EQUALS, KMOD_LSHIFT, WindowKey::none, 0},
      {SDL_SCANCODE_LCTRL, KMOD_LCTRL, WindowKey::none, 0},
      {SDL_SCANCODE_K, none, WindowKey::none, 0},
      // Ctrl+K and Ctrl+U clear in the form; other Ctrl+letters give nothing.
      {SDL_SCANCODE_K, KMOD_LCTRL, WindowKey::key, Key::ctrlK},
      {SDL_SCANCODE_U, KMOD_RCTRL | numLock, WindowKey::key, Key::ctrlU},
      {SDL_SCANCODE_J, KMOD_LCTRL, WindowKey::none, 0},
      // Keys the window keeps for itself.
      {SDL_SCANCODE_F12, none, WindowKey::snapshot, 0},
      {SDL_SCANCODE_PRINTSCREEN, none, WindowKey::snapshot, 0},
      {SDL_SCANCODE_RETURN, KMOD_LALT, WindowKey::toggleFullScreen, 0},
      {SDL_SCANCODE_KP_ENTER, KMOD_RALT, WindowKey::toggleFullScreen, 0},
  };
  for (const Case& c : cases) {
    // std::hex comes last before the modifiers, so a failing Ctrl+K row reads as the key's name
    // and "modifiers 0x40".
    SCOPED_TRACE(testing::Message() << SDL_GetScancodeName(c.scancode) << " modifiers 0x" << std::hex << c.modifiers);
    const WindowKey key = windowKeyFromScancode(c.scancode, c.modifiers);
    EXPECT_EQ(key.action, c.action);
    // The code is compared even when the action is not a key, so the mapping must leave it 0 for a
    // snapshot or a full-screen toggle.
    EXPECT_EQ(key.code, c.code);
  }
}

TEST(WindowKeys, TextGivesPrintableAsciiOnly) {
  struct TextCase {
    const char* text;
    std::vector<KeyCode> keys;
  };
  // Space and tilde are the two ends of the printable range, 0x20 and 0x7E, and 0x7F is the first
  // value past it. A character of several UTF-8 bytes must vanish whole: none of its bytes may
  // come out as a key, and the letters around it keep their order.
  const TextCase cases[] = {
      {"a", {'a'}},
      {" ", {' '}},
      {"~", {'~'}},
      {"*.ASC", {'*', '.', 'A', 'S', 'C'}},
      {"\xC3\xA9", {}},  // e with acute: only ASCII is typed
      {"x\u20ACy", {'x', 'y'}},  // the euro sign between two letters
      {"\x7F", {}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    // A new keyboard for each row, so that no earlier key down can affect how the text is taken.
    WindowKeyboard keyboard;
    EXPECT_EQ(windowTextInput(keyboard, c.text), c.keys);
  }
}

// One keyboard serves all three parts, so the order of the calls matters: what one key down leaves
// behind must be used up or cleared before the next text.
TEST(WindowKeys, KeypadPlusAndMinusAreNotTypedTwice) {
  WindowKeyboard keyboard;
  EXPECT_EQ(windowKeyDown(keyboard, SDL_SCANCODE_KP_PLUS, numLock).code, Key::plus);
  // The key down has already delivered Key::plus, so the text that SDL sends for the same press
  // must give nothing.
  EXPECT_TRUE(windowTextInput(keyboard, "+").empty());

  // The main keyboard's + arrives only as text, and must arrive.
  windowKeyDown(keyboard, SDL_SCANCODE_EQUALS, KMOD_LSHIFT);
  EXPECT_EQ(windowTextInput(keyboard, "+"), std::vector<KeyCode>{'+'});

  // A keypad minus whose text never came must not swallow a later typed minus.
  EXPECT_EQ(windowKeyDown(keyboard, SDL_SCANCODE_KP_MINUS, none).code, Key::minus);
  // This key down comes between the keypad's minus and the text. Without it the "-" below could
  // not be told from the keypad's own text and would be dropped.
  windowKeyDown(keyboard, SDL_SCANCODE_MINUS, none);
  EXPECT_EQ(windowTextInput(keyboard, "-"), std::vector<KeyCode>{'-'});
}

}  // namespace
