#pragma once
// Drives the choosers as a user would: keys arrive one at a time, each when the
// routine waits for it, and the screen the user saw before each key is kept.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "forms/file_chooser.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "platform/text_screen.h"
#include "testsupport/dos_fixture.h"

struct TypedKeys {
  static inline std::vector<KeyCode> keys;
  static inline std::size_t next = 0;
  static inline std::vector<TextScreen> seen;  // seen[k]: the screen when key k was asked for
  static inline int bells = 0;
  // actions[k] runs just before key k is handed over: the world may change while the user looks.
  static inline std::map<std::size_t, std::function<void()>> actions;

  static void waitForKey() {
    seen.push_back(textScreen());
    if (auto action = actions.find(next); action != actions.end()) action->second();
    if (next < keys.size()) {
      keyPushCode(keys[next++]);
      return;
    }
    // A routine that asks for more keys than the test typed: leave, loudly.
    ADD_FAILURE() << "more keys asked for than the " << keys.size() << " typed";
    if (seen.size() > keys.size() + 20) std::abort();
    keyPushCode(Key::esc);
  }
  static void nothing() {}
  static void bell() { ++bells; }
  static bool anyMode(int) { return true; }

  static inline const FrontEnd frontEnd{"typed keys", nothing, waitForKey, nothing, bell, anyMode, nothing};

  static void start(std::vector<KeyCode> typed) {
    keys = std::move(typed);
    next = 0;
    seen.clear();
    bells = 0;
    actions.clear();
    keyBufferClear();
    frontEndInstall(&frontEnd);
  }
  static void stop() {
    frontEndInstall(nullptr);
    actions.clear();
  }
};

// Code page 437 bytes of a stretch of one screen row; rows and columns from 1.
inline std::string screenText(const TextScreen& screen, int row, int column, int length) {
  std::string text;
  for (int k = 0; k < length; ++k) text += static_cast<char>(screen.cells[row - 1][column - 1 + k].character);
  return text;
}
inline int screenAttribute(const TextScreen& screen, int row, int column) {
  return screen.cells[row - 1][column - 1].attribute;
}

// A frame row: left corner, twelve of fill, right corner.
inline std::string frameRow(char left, char fill, char right) { return left + std::string(12, fill) + right; }

// Where the form opens the chooser for a data file.
inline constexpr int boxColumn = 32, boxRow = 5, listHeight = 10;
inline constexpr int listTop = boxRow + 5, windowRows = listHeight - 4;

// The chooser run on the typed keys (actions as in TypedKeys); what it returned.
inline std::string chooseWithKeys(std::string_view mask, std::vector<KeyCode> keys,
                                  std::map<std::size_t, std::function<void()>> actions = {}) {
  TypedKeys::start(std::move(keys));
  TypedKeys::actions = std::move(actions);
  std::string result = "untouched";
  filemenu(mask, "Data", boxColumn, boxRow, listHeight, result);
  EXPECT_EQ(TypedKeys::keys.size(), TypedKeys::next) << "keys left unread";
  return result;
}

// The twelve-character names in the list window, blanks and all.
inline std::vector<std::string> listWindow(const TextScreen& screen) {
  std::vector<std::string> names;
  for (int k = 0; k < windowRows; ++k) names.push_back(screenText(screen, listTop + k, boxColumn + 1, 12));
  return names;
}
