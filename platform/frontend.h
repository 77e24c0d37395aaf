#pragma once
// A front end presents the virtual screens (text screen or framebuffer,
// whichever mode is current) and supplies keys.  It is a plain record of
// functions; headless, terminal and window front ends fill it in.  The
// program's logic never sees a real device, only the virtual screens.

// How starting a front end went, for the program's main to act on.
enum class FrontEndStart { started = 0, noDisplay = 1, refused = 2 };

struct FrontEnd {
  const char* name;
  // Shows the current virtual screen.  Called whenever the program waits for a
  // key and, throttled, while it works, so progress stays visible.
  void (*present)();
  // Blocks until at least one key byte is in the keyboard buffer.
  void (*waitForKey)();
  // Moves keys the user has already typed into the buffer, without blocking.
  void (*pollKeys)();
  // Makes the bell heard or seen; never blocks.
  void (*bell)();
  // Whether the mode (18 or -1) can be shown; called by screenSetMode.
  bool (*modeSupported)(int mode);
  // Restores the real device (terminal modes, window); called on every way out.
  void (*shutdown)();
  // Names the program's window or terminal; front ends without one leave it out.
  void (*setTitle)(const char* title) = nullptr;
};

void frontEndInstall(const FrontEnd* frontEnd);
const FrontEnd* frontEnd();
// Screen writers call this; it presents at most every few tens of milliseconds.
void frontEndScreenChanged();
// A key has just arrived: the redraw it causes gets a moment before it is shown.
void frontEndRestartPresentClock();
// Presents now, if a front end is installed.
void frontEndPresent();
// The title of the window or terminal, where the front end has one.
void frontEndSetTitle(const char* title);
