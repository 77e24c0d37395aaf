#include "platform/keyboard.h"
#include "viewer/cursor_loop.h"

// Stands in until the cursor loop lands (delete this file then): the matrix
// stays on the screen until a key, and every key leaves as Esc does.
void runCursorLoop(const MatrixView&, const Montage&) { keyReadCode(); }
