#pragma once
// A front end for tests: hands the program one key each time it waits for one,
// keeps a copy of the text screen as it stood at every wait and counts bells.
// When the keys run out the test fails and Esc is given, which every loop of
// the forms accepts as a way out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "platform/text_screen.h"

class KeyFeeder {
 public:
  explicit KeyFeeder(std::initializer_list<KeyCode> keys) : keys_(keys) {
    keyBufferClear();
    current_ = this;
    frontEndInstall(&frontEnd_);
  }
  explicit KeyFeeder(std::vector<KeyCode> keys) : keys_(std::move(keys)) {
    keyBufferClear();
    current_ = this;
    frontEndInstall(&frontEnd_);
  }
  ~KeyFeeder() {
    frontEndInstall(nullptr);
    current_ = nullptr;
    keyBufferClear();
  }
  KeyFeeder(const KeyFeeder&) = delete;
  KeyFeeder& operator=(const KeyFeeder&) = delete;

  // screens[i]: the text screen when key i was asked for.
  const std::vector<TextScreen>& screens() const { return screens_; }
  const TextScreen& screenAtKey(std::size_t i) const { return screens_.at(i); }
  int bells() const { return bells_; }
  bool allKeysUsed() const { return next_ == keys_.size(); }

 private:
  static void present() {}
  static void waitForKey() {
    KeyFeeder& self = *current_;
    self.screens_.push_back(textScreen());
    if (self.next_ < self.keys_.size()) {
      keyPushCode(self.keys_[self.next_++]);
      return;
    }
    ADD_FAILURE() << "the program asked for more keys than the test gave";
    if (++self.extra_ > 20) std::abort();
    keyPushCode(Key::esc);
  }
  static void pollKeys() {}
  static void bell() { ++current_->bells_; }
  static bool modeSupported(int) { return true; }
  static void shutdown() {}

  static inline KeyFeeder* current_ = nullptr;
  static constexpr FrontEnd frontEnd_{"test", present, waitForKey, pollKeys, bell, modeSupported, shutdown};

  std::vector<KeyCode> keys_;
  std::size_t next_ = 0;
  int extra_ = 0;
  int bells_ = 0;
  std::vector<TextScreen> screens_;
};

// Cells of a saved screen.
inline std::string savedText(const TextScreen& screen, int row, int first, int last) {
  std::string text;
  for (int column = first; column <= last; ++column) {
    text += static_cast<char>(screen.cells[row - 1][column - 1].character);
  }
  return text;
}
inline std::uint8_t savedAttribute(const TextScreen& screen, int row, int column) {
  return screen.cells[row - 1][column - 1].attribute;
}
