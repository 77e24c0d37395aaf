#pragma once

// Asks "Do you want to quit (Y/n)?" on the message line until the answer is
// yes (Enter, Y, y: true) or no (Esc, N, n: false); other keys sound the bell.
bool confirmQuit();
