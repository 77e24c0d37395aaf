#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/text_screen.h"
#include "shell/program.h"

// Stands in for the form loop until it lands: shows a line, waits for Esc.
int runProgram(int, const char* const*) {
  screenClear();
  textSetPosition(2, 20);
  textWrite("VESKAN");
  while (keyReadCode() != 27) {
  }
  screenClear();
  consoleExit(0);
}
