/*
 * Shows the question once, then reads keys until one settles it; the message is not cleared here
 * after either answer.
 */
#include "shell/quit_question.h"

#include "forms/screen_frame.h"
#include "platform/console.h"
#include "platform/keyboard.h"

bool confirmQuit() {
  showMessage("Do you want to quit (Y/n)?");
  for (;;) {
    switch (keyReadCode()) {
      case Key::enter:
      case 'Y':
      case 'y':
        return true;
      case Key::esc:
      case 'N':
      case 'n':
        return false;
      default:
        consoleBell();
    }
  }
}
