#include <cstdio>

#include "platform/frontends/terminal/terminal.h"

// Until the curses front end lands, the terminal cannot be used.
int terminalStart() {
  std::fputs("veskan: the terminal front end is not available yet; use --ui=headless\n", stderr);
  return 1;
}
