#pragma once
// The desktop window front end (SDL2): one window that is the PC screen, the
// text screen or the framebuffer as the program's mode says, and the
// keyboard of that window.  Nothing of SDL is visible outside this folder.
#include <string>

#include "platform/frontend.h"
#include "platform/screen_dump.h"

// Opens the window and installs the front end.  On failure problem holds a
// one-line reason and nothing is left open.
FrontEndStart windowStart(std::string& problem);
// How F12's snapshots reach their names (see DumpFile); null: written to the
// name as it stands.
void windowSetSnapshotFile(DumpFile file);
