#pragma once
// The terminal front end (curses): shows the virtual screens in a terminal and
// reads its keys.  Nothing of curses is visible outside this folder.
#include "platform/frontend.h"

// Takes over the terminal and installs the front end.  Unless started, a
// message has been written to standard error and nothing was changed.
FrontEndStart terminalStart();
