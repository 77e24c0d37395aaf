#pragma once
// The desktop window front end (SDL2): one window that is the PC screen, the
// text screen or the framebuffer as the program's mode says, and the
// keyboard of that window.  Nothing of SDL is visible outside this folder.
#include <string>

// Opens the window and installs the front end; 0 on success.  1: there is no
// display to open a window on; 2: the display refused the window.  On
// failure problem holds a one-line reason and nothing is left open.
int windowStart(std::string& problem);
