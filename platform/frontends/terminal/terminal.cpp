// The curses front end.  This is the one source that sees curses: the text
// screen goes through curses' cell model, the graphics screen is written as
// raw bytes (half blocks in colours curses cannot name, or sixel images), and
// curses is told to repaint everything when the text screen comes back.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/frontends/terminal/terminal.h"
#include "platform/frontends/terminal/terminal_keys.h"
#include "platform/frontends/terminal/terminal_picture.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/screen_captions.h"
#include "platform/text_screen.h"

// Last: curses defines macros that would clash with names above.
#include <curses.h>

namespace {
// ---- state shared with the signal handlers ----

// What the handlers write, prepared in normal context: leaving puts the
// terminal back as the shell had it, entering takes it over again after a stop.
struct Sequence {
  char bytes[512];
  std::size_t length = 0;
};
Sequence leaveSequence;
Sequence enterSequence;
struct termios shellModes;    // the modes before the program touched the terminal
struct termios programModes;  // the modes curses set up
int wakePipe[2] = {-1, -1};
volatile std::sig_atomic_t pendingSignal = 0;
volatile std::sig_atomic_t resizePending = 0;
volatile std::sig_atomic_t repaintPending = 0;
// Set only around the poll in waitForKey: a terminating signal then waits for
// normal context, where curses can be ended properly.
volatile std::sig_atomic_t waitingForInput = 0;

constexpr int handledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGWINCH};
struct sigaction previousActions[sizeof handledSignals / sizeof handledSignals[0]];

void writeAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, bytes, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

void wake() {
  const char byte = 1;
  // A full pipe already holds a wake-up; nothing is lost by dropping this one.
  [[maybe_unused]] const ssize_t n = write(wakePipe[1], &byte, 1);
}

// Only async-signal-safe calls here.
void onSignal(int sig) {
  const int savedErrno = errno;
  if (sig == SIGWINCH) {
    resizePending = 1;
    wake();
  } else if (sig == SIGTSTP) {
    writeAll(STDOUT_FILENO, leaveSequence.bytes, leaveSequence.length);
    tcsetattr(STDIN_FILENO, TCSADRAIN, &shellModes);
    kill(getpid(), SIGSTOP);
    // Continued: take the terminal back; the picture is repainted in normal context.
    tcsetattr(STDIN_FILENO, TCSADRAIN, &programModes);
    writeAll(STDOUT_FILENO, enterSequence.bytes, enterSequence.length);
    repaintPending = 1;
    wake();
  } else if (waitingForInput) {
    pendingSignal = sig;
    wake();
  } else {
    // The program is busy (loading files, computing the matrix) and may not ask
    // for a key for a long time: restore the terminal from here and end.
    writeAll(STDOUT_FILENO, leaveSequence.bytes, leaveSequence.length);
    tcsetattr(STDIN_FILENO, TCSADRAIN, &shellModes);
    _exit(exitSignalBase + sig);
  }
  errno = savedErrno;
}

// ---- curses state ----

bool active = false;
SCREEN* cursesScreen = nullptr;
// Keys are read from a pad: reading from a pad never refreshes a window, which
// would paint the text screen over a picture.
WINDOW* keyPad = nullptr;
bool utf8Locale = false;

enum class ColourModel { full16, bold8, mono };
ColourModel colourModel = ColourModel::mono;
int pairBase = 0;

bool sixelTerminal = false;
int probedCellWidth = 0, probedCellHeight = 0;
TerminalGraphics halfBlockGraphics = TerminalGraphics::halfBlock16;
TerminalCaps caps;

TextCell shownCells[textRows][textColumns];
bool textValid = false;
int cursorState = -1;  // what curses was last told: 0 hidden, 1 shown
int shownMode = startupMode;
bool tooSmallShown = false;

TerminalPicture pictures[2];
TerminalPicture* shownPicture = &pictures[0];
TerminalPicture* nextPicture = &pictures[1];
bool pictureValid = false;
std::string output;
// Whether the graphics screen was ever drawn in half blocks, and whether the
// user was told how sixel would draw it exactly.
bool halfBlocksShown = false;
bool sixelAdviceGiven = false;

struct CustomKey {
  int code;
  std::string name;
};
std::vector<CustomKey> customKeys;
int nextCustomCode = KEY_MAX + 0x400;

// PC colour order (blue before red) against the terminal's ANSI order.
constexpr short pcToAnsi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

void appendCapability(Sequence& sequence, const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return;
  const std::size_t length = std::strlen(value);
  if (sequence.length + length > sizeof sequence.bytes) return;
  std::memcpy(sequence.bytes + sequence.length, value, length);
  sequence.length += length;
}

void prepareSequences() {
  Sequence leave;
  // CAN ends any control sequence or sixel image cut off by the signal.
  leave.bytes[0] = '\030';
  leave.length = 1;
  appendCapability(leave, "sgr0");
  if (char* move = tigetstr("cup"); move && move != reinterpret_cast<char*>(-1)) {
    const char* bottom = tparm(move, LINES - 1, 0);
    if (bottom && std::strlen(bottom) < 64) {
      std::memcpy(leave.bytes + leave.length, bottom, std::strlen(bottom));
      leave.length += std::strlen(bottom);
    }
  }
  appendCapability(leave, "cnorm");
  appendCapability(leave, "rmkx");
  appendCapability(leave, "rmcup");
  Sequence enter;
  appendCapability(enter, "smcup");
  appendCapability(enter, "smkx");
  appendCapability(enter, "civis");
  // The handlers may read these at any moment; a torn copy at worst leaves the
  // cursor on another line.
  leaveSequence = leave;
  enterSequence = enter;
}

bool capabilityPresent(const char* name) {
  char* value = tigetstr(name);
  return value != nullptr && value != reinterpret_cast<char*>(-1);
}

// ---- capability probe ----

// Asks the terminal for its cell size and its device attributes; the second
// is answered by every terminal, so its reply ends the wait.
TerminalReplies probeTerminal() {
  struct termios raw = shellModes;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  TerminalReplies replies;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return replies;
  static const char query[] = "\033[16t\033[c";
  writeAll(STDOUT_FILENO, query, sizeof query - 1);
  std::string bytes;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd in{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&in, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char chunk[128];
    const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
    replies = terminalParseReplies(bytes);
    if (replies.complete || bytes.size() > 1024) break;
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &shellModes);
  return replies;
}

void updateCaps() {
  caps.columns = COLS;
  caps.rows = LINES;
  caps.utf8 = utf8Locale;
  caps.cellWidth = probedCellWidth;
  caps.cellHeight = probedCellHeight;
  struct winsize size;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_xpixel > 0 && size.ws_ypixel > 0 && size.ws_col > 0 &&
      size.ws_row > 0) {
    caps.cellWidth = size.ws_xpixel / size.ws_col;
    caps.cellHeight = size.ws_ypixel / size.ws_row;
  }
  // A sixel picture that does not fit would be cut off, or scroll the screen
  // when it reaches the last line; half blocks scale to any size.
  bool fits = true;
  if (caps.cellWidth > 0 && caps.cellHeight > 0)
    fits = caps.columns * caps.cellWidth >= graphicsWidth && (caps.rows - 1) * caps.cellHeight >= graphicsHeight;
  caps.graphics = sixelTerminal && fits ? TerminalGraphics::sixel : halfBlockGraphics;
}

// ---- keys ----

std::string_view keyNameOf(int code) {
  for (const CustomKey& key : customKeys)
    if (key.code == code) return key.name;
  const char* name = keyname(code);
  return name ? std::string_view(name) : std::string_view();
}

// The curses code a key name stands for; sequences for names curses does not
// know get codes of our own.
int codeForKeyName(const char* name) {
  for (int code = KEY_MIN; code <= KEY_MAX; ++code) {
    const char* known = keyname(code);
    if (known && std::strcmp(known, name) == 0) return code;
  }
  if (char* sequence = tigetstr(name); sequence && sequence != reinterpret_cast<char*>(-1)) {
    const int code = key_defined(sequence);
    if (code > 0) return code;
  }
  for (const CustomKey& key : customKeys)
    if (key.name == name) return key.code;
  customKeys.push_back(CustomKey{nextCustomCode, name});
  return nextCustomCode++;
}

void defineExtraKeys() {
  for (int i = 0; i < terminalExtraSequenceCount; ++i) {
    const TerminalExtraSequence& extra = terminalExtraSequences[i];
    // A sequence the terminal's own entry binds keeps its meaning there.
    if (key_defined(extra.sequence) != 0) continue;
    define_key(extra.sequence, codeForKeyName(extra.name));
  }
}

// Moves every key that has arrived into the program's buffer, without waiting.
bool readKeys() {
  bool any = false;
  wint_t ch = 0;
  int result;
  while ((result = wget_wch(keyPad, &ch)) != ERR) {
    TerminalHostKey key;
    if (result == KEY_CODE_YES) {
      if (ch == KEY_RESIZE) continue;  // our own handler has seen the change
      key.isFunctionKey = true;
      key.name = keyNameOf(static_cast<int>(ch));
    } else {
      key.character = static_cast<char32_t>(ch);
    }
    const KeyCode code = terminalTranslateKey(key);
    if (code != 0 && tooSmallShown) {
      // Nobody can see what the key would do; the bell says it was not taken.
      beep();
      continue;
    }
    if (code != 0) {
      keyPushCode(code);
      any = true;
    }
  }
  return any;
}

// ---- text screen ----

void setCursor(int visible) {
  if (visible == cursorState) return;
  curs_set(visible);
  cursorState = visible;
}

short pairOf(int foreground, int background) {
  const int n = colourModel == ColourModel::full16 ? 16 : 8;
  return static_cast<short>(pairBase + foreground % n + n * background);
}

void initColours() {
  if (!has_colors() || start_color() == ERR) return;
  if (COLORS >= 16 && COLOR_PAIRS >= 16 * 8 + 1) {
    colourModel = ColourModel::full16;
  } else if (COLORS >= 8 && COLOR_PAIRS >= 8 * 8) {
    colourModel = ColourModel::bold8;
  } else {
    return;
  }
  const int n = colourModel == ColourModel::full16 ? 16 : 8;
  // Pair 0 is the terminal's default colours, which need not be black.
  pairBase = COLOR_PAIRS > n * 8 ? 1 : 0;
  for (short background = 0; background < 8; ++background)
    for (short foreground = 0; foreground < n; ++foreground) {
      const short pair = pairOf(foreground, background);
      if (pair > 0) init_pair(pair, foreground, background);
    }
}

chtype narrowGlyph(std::uint8_t c) {
  if (c >= 0x20 && c <= 0x7E) return c;
  switch (c) {
    case 0xC4: case 0xCD: return ACS_HLINE;
    case 0xB3: case 0xBA: return ACS_VLINE;
    case 0xDA: case 0xC9: case 0xD5: case 0xD6: return ACS_ULCORNER;
    case 0xBF: case 0xBB: case 0xB7: case 0xB8: return ACS_URCORNER;
    case 0xC0: case 0xC8: case 0xD3: case 0xD4: return ACS_LLCORNER;
    case 0xD9: case 0xBC: case 0xBD: case 0xBE: return ACS_LRCORNER;
    case 0xC3: case 0xCC: case 0xC6: case 0xC7: return ACS_LTEE;
    case 0xB4: case 0xB9: case 0xB5: case 0xB6: return ACS_RTEE;
    case 0xC2: case 0xCB: case 0xD1: case 0xD2: return ACS_TTEE;
    case 0xC1: case 0xCA: case 0xCF: case 0xD0: return ACS_BTEE;
    case 0xC5: case 0xCE: case 0xD7: case 0xD8: return ACS_PLUS;
    case 0xDB: return ACS_BLOCK;
    case 0xB0: case 0xB1: case 0xB2: return ACS_CKBOARD;
    case 0x00: case 0xFF: return ' ';
    default: return '?';
  }
}

void putCell(int row, int column, TextCell cell) {
  const int ansiForeground = pcToAnsi[cell.attribute & 15];
  const int ansiBackground = pcToAnsi[(cell.attribute >> 4) & 7];
  attr_t attributes = (cell.attribute & 0x80) ? A_BLINK : A_NORMAL;
  std::uint8_t character = cell.character;
  short pair = 0;
  if (colourModel == ColourModel::mono) {
    if (ansiBackground != 0) attributes |= A_REVERSE;
    if (ansiForeground >= 8) attributes |= A_BOLD;
  } else {
    if (colourModel == ColourModel::bold8 && ansiForeground >= 8) attributes |= A_BOLD;
    pair = pairOf(ansiForeground, ansiBackground);
    if (pair == 0) {
      // Black on black has no pair of its own here; it shows nothing anyway.
      pair = pairOf(7, 0);
      character = ' ';
    }
  }
  if (utf8Locale) {
    wchar_t text[2] = {static_cast<wchar_t>(cp437ToUnicode(character)), 0};
    cchar_t glyph;
    setcchar(&glyph, text, attributes, pair, nullptr);
    mvwadd_wch(stdscr, row, column, &glyph);
  } else {
    mvwaddch(stdscr, row, column, narrowGlyph(character) | attributes | COLOR_PAIR(pair));
  }
}

void showTooSmall(const char* need) {
  werase(stdscr);
  char text[96];
  std::snprintf(text, sizeof text, "This terminal is %d x %d; VESKAN needs %s.", COLS, LINES, need);
  const int length = static_cast<int>(std::strlen(text));
  const int column = COLS > length ? (COLS - length) / 2 : 0;
  mvwaddnstr(stdscr, LINES / 2, column, text, COLS);
  const char* hint = "Enlarge it to go on.";
  mvwaddnstr(stdscr, LINES / 2 + 1, COLS > 20 ? (COLS - 20) / 2 : 0, hint, COLS);
  setCursor(0);
  wnoutrefresh(stdscr);
  doupdate();
  tooSmallShown = true;
  textValid = false;
  pictureValid = false;
}

void presentText() {
  if (shownMode == graphicsMode || tooSmallShown) {
    // The picture (or the message) was written behind curses' back.
    werase(stdscr);
    clearok(curscr, TRUE);
    textValid = false;
    tooSmallShown = false;
    shownMode = startupMode;
  }
  if (COLS < textColumns || LINES < textRows) {
    showTooSmall("80 x 25");
    return;
  }
  const TextScreen& screen = textScreen();
  bool changed = !textValid;
  for (int row = 0; row < textRows; ++row)
    for (int column = 0; column < textColumns; ++column) {
      const TextCell cell = screen.cells[row][column];
      const TextCell& shown = shownCells[row][column];
      if (textValid && shown.character == cell.character && shown.attribute == cell.attribute) continue;
      putCell(row, column, cell);
      shownCells[row][column] = cell;
      changed = true;
    }
  textValid = true;
  const bool cursorOnScreen = screen.cursorVisible && screen.row >= 1 && screen.row <= textRows &&
                              screen.column >= 1 && screen.column <= textColumns;
  int y = 0, x = 0;
  getyx(stdscr, y, x);
  if (cursorOnScreen && (y != screen.row - 1 || x != screen.column - 1)) {
    wmove(stdscr, screen.row - 1, screen.column - 1);
    changed = true;
  }
  if (cursorState != (cursorOnScreen ? 1 : 0)) changed = true;
  if (!changed) return;
  wnoutrefresh(stdscr);
  doupdate();
  setCursor(cursorOnScreen ? 1 : 0);
}

// ---- graphics screen ----

void presentGraphics() {
  if (shownMode != graphicsMode) {
    shownMode = graphicsMode;
    pictureValid = false;
  }
  if (caps.graphics != TerminalGraphics::sixel &&
      terminalHalfBlockLayout(COLS, LINES, screenCaptions().count).picture.columns == 0) {
    showTooSmall("a few more rows and columns for the picture");
    return;
  }
  if (tooSmallShown) {
    tooSmallShown = false;
    pictureValid = false;
  }
  setCursor(0);
  terminalPictureCapture(*nextPicture);
  if (pictureValid && std::memcmp(nextPicture, shownPicture, sizeof *nextPicture) == 0) return;
  output.clear();
  if (terminalRenderPicture(pictureValid ? shownPicture : nullptr, *nextPicture, caps, output) != 0) {
    // The sixel encoder failed (out of memory): half blocks still show the picture.
    sixelTerminal = false;
    updateCaps();
    output.clear();
    terminalRenderPicture(nullptr, *nextPicture, caps, output);
  }
  writeAll(STDOUT_FILENO, output.data(), output.size());
  if (caps.graphics != TerminalGraphics::sixel) halfBlocksShown = true;
  std::swap(shownPicture, nextPicture);
  pictureValid = true;
}

// ---- signals and resizes, in normal context ----

void drainWakePipe() {
  char bytes[64];
  while (read(wakePipe[0], bytes, sizeof bytes) > 0) {
  }
}

// Returns true when the screen must be presented again.
bool takeEvents() {
  bool redraw = false;
  if (pendingSignal == SIGHUP) consoleHangUp();
  if (pendingSignal != 0) consoleExit(exitSignalBase + pendingSignal);
  if (resizePending) {
    resizePending = 0;
    struct winsize size;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
      resizeterm(size.ws_row, size.ws_col);
    updateCaps();
    prepareSequences();
    redraw = true;
  }
  if (repaintPending) {
    repaintPending = 0;
    // The cursor was hidden on the way back in; make curses agree.
    curs_set(1);
    curs_set(0);
    cursorState = 0;
    redraw = true;
  }
  if (redraw) {
    clearok(curscr, TRUE);
    textValid = false;
    pictureValid = false;
  }
  return redraw;
}

// ---- the front end ----

void present() {
  if (!active) return;
  takeEvents();
  if (screenMode() == graphicsMode)
    presentGraphics();
  else
    presentText();
}

void waitForKey() {
  if (!active) return;
  for (;;) {
    if (takeEvents()) present();
    if (readKeys()) return;
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
    waitingForInput = 1;
    int ready = 0;
    if (pendingSignal == 0 && resizePending == 0 && repaintPending == 0) ready = poll(fds, 2, -1);
    waitingForInput = 0;
    drainWakePipe();
    if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
      // The terminal has gone; nobody can answer any more.
      consoleHangUp();
    }
  }
}

void pollKeys() {
  if (!active) return;
  if (takeEvents()) present();
  readKeys();
}

void bell() {
  if (active)
    beep();
  else
    consoleWrite("\a");
}

bool modeSupported(int) { return true; }

// xterm keeps a stack of titles: the shell's is pushed before the first one of
// ours and popped on the way out, so the terminal gets its own name back.
bool titlePushed = false;

void setTitle(const char* title) {
  if (!active) return;
  std::string sequence = titlePushed ? "" : "\033[22;0t";
  titlePushed = true;
  sequence += "\033]2;";
  // A control character would end the sequence early or start another one.
  for (const char* c = title; *c; ++c) sequence += (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) ? ' ' : *c;
  sequence += '\a';
  writeAll(STDOUT_FILENO, sequence.data(), sequence.size());
}

void shutdown() {
  if (!active) return;
  active = false;
  if (titlePushed) {
    static const char popTitle[] = "\033[23;0t";
    writeAll(STDOUT_FILENO, popTitle, sizeof popTitle - 1);
    titlePushed = false;
  }
  if (shownMode == graphicsMode) {
    // Where the terminal has no alternate screen the picture would stay.
    static const char clear[] = "\033[0m\033[H\033[2J";
    writeAll(STDOUT_FILENO, clear, sizeof clear - 1);
  }
  endwin();
  tcsetattr(STDIN_FILENO, TCSADRAIN, &shellModes);
  for (std::size_t i = 0; i < sizeof handledSignals / sizeof handledSignals[0]; ++i)
    sigaction(handledSignals[i], &previousActions[i], nullptr);
  if (halfBlocksShown && !sixelAdviceGiven) {
    sixelAdviceGiven = true;
    TerminalSixelFacts facts;
    facts.sixelReplied = sixelTerminal;
    facts.term = std::getenv("TERM");
    facts.xtermVersion = std::getenv("XTERM_VERSION");
    facts.tmux = std::getenv("TMUX");
    facts.vteVersion = std::getenv("VTE_VERSION");
    const std::string advice = terminalSixelAdvice(facts);
    if (!advice.empty()) consoleDiagnostic(advice);
  }
  // The shell's screen is back: what waited can be read now.  (An end from
  // the signal handler cannot write them without allocating; they are lost.)
  consoleHoldDiagnostics(false);
}

void shutdownAtExit() { shutdown(); }

const FrontEnd terminalFrontEnd{"terminal", present, waitForKey, pollKeys, bell, modeSupported, shutdown, setTitle};

// Undoes the start when the terminal cannot be used after all.
void abandonStart() {
  for (std::size_t i = 0; i < sizeof handledSignals / sizeof handledSignals[0]; ++i)
    sigaction(handledSignals[i], &previousActions[i], nullptr);
  close(wakePipe[0]);
  close(wakePipe[1]);
  wakePipe[0] = wakePipe[1] = -1;
}
}  // namespace

FrontEndStart terminalStart() {
  if (active) return FrontEndStart::started;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("veskan: the terminal front end needs a terminal on standard input and output\n", stderr);
    return FrontEndStart::refused;
  }
  if (tcgetattr(STDIN_FILENO, &shellModes) != 0) {
    std::fprintf(stderr, "veskan: cannot read the terminal's modes: %s\n", std::strerror(errno));
    return FrontEndStart::refused;
  }
  programModes = shellModes;
  // Only the character type: numbers in the form are read the C way.
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  utf8Locale = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);

  if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::fprintf(stderr, "veskan: cannot set up the terminal: %s\n", std::strerror(errno));
    return FrontEndStart::refused;
  }
  // Our handlers go in before curses starts, so that curses keeps its own out.
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : handledSignals) sigaddset(&action.sa_mask, sig);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < sizeof handledSignals / sizeof handledSignals[0]; ++i)
    sigaction(handledSignals[i], &action, &previousActions[i]);

  // With the handlers in place, Ctrl+C during the query still gives back echo.
  const TerminalReplies replies = probeTerminal();
  sixelTerminal = replies.sixel;
  probedCellWidth = replies.cellWidth;
  probedCellHeight = replies.cellHeight;

  cursesScreen = newterm(nullptr, stdout, stdin);
  if (!cursesScreen) {
    abandonStart();
    std::fprintf(stderr, "veskan: the terminal type '%s' is unknown\n", std::getenv("TERM") ? std::getenv("TERM") : "");
    return FrontEndStart::refused;
  }
  if (!capabilityPresent("cup")) {
    endwin();
    abandonStart();
    std::fputs("veskan: this terminal cannot place the cursor\n", stderr);
    return FrontEndStart::refused;
  }
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  set_escdelay(25);
  keyPad = newpad(1, 1);
  keypad(keyPad, TRUE);
  nodelay(keyPad, TRUE);
  defineExtraKeys();
  initColours();
  TerminalColourFacts colourFacts;
  colourFacts.colorTerm = std::getenv("COLORTERM");
  colourFacts.xtermVersion = std::getenv("XTERM_VERSION");
  colourFacts.tmux = std::getenv("TMUX");
  colourFacts.terminfoColours = has_colors() ? COLORS : 0;
  colourFacts.terminfoDirectColour = tigetflag("RGB") > 0 || tigetflag("Tc") > 0;
  halfBlockGraphics = terminalHalfBlockColours(colourFacts);
  updateCaps();
  prepareSequences();
  tcgetattr(STDIN_FILENO, &programModes);
  werase(stdscr);
  clearok(curscr, TRUE);
  active = true;
  // Standard error is this terminal: causes written now would be drawn over.
  consoleHoldDiagnostics(true);
  std::atexit(shutdownAtExit);
  frontEndInstall(&terminalFrontEnd);
  return FrontEndStart::started;
}
