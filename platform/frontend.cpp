#include "platform/frontend.h"

#include <chrono>

namespace {
const FrontEnd* installed = nullptr;
std::chrono::steady_clock::time_point lastPresent;
// Often enough to show progress while the program works, rarely enough that a
// screen being redrawn is not shown half done.
constexpr auto presentInterval = std::chrono::milliseconds(40);
}  // namespace

void frontEndInstall(const FrontEnd* frontEnd) { installed = frontEnd; }

const FrontEnd* frontEnd() { return installed; }

void frontEndPresent() {
  if (!installed || !installed->present) return;
  installed->present();
  lastPresent = std::chrono::steady_clock::now();
}

void frontEndRestartPresentClock() { lastPresent = std::chrono::steady_clock::now(); }

void frontEndScreenChanged() {
  if (!installed || !installed->present) return;
  if (std::chrono::steady_clock::now() - lastPresent >= presentInterval) frontEndPresent();
}

void frontEndSetTitle(const char* title) {
  if (installed && installed->setTitle) installed->setTitle(title);
}
