#include "platform/frontends/window/window.h"

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <numbers>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/frontend.h"
#include "platform/frontends/window/window_geometry.h"
#include "platform/frontends/window/window_keys.h"
#include "platform/frontends/window/window_picture.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/screen_dump.h"
#include "platform/text_screen.h"

namespace {
SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* texture = nullptr;
DumpFile snapshotFile;  // how F12's picture reaches its name
std::uint32_t picture[graphicsWidth * graphicsHeight];
WindowKeyboard keyboard;

// What the window shows now, so that a wake-up redraws only when it changed.
bool redrawNeeded = true;
BlinkPhase shownPhase;
bool shownFlash = false;

// The bell without sound: the picture inverted this long.
constexpr int flashMs = 120;
std::uint64_t flashUntilMs = 0;

SDL_AudioDeviceID audio = 0;
bool audioUnavailable = false;
std::vector<std::int16_t> tone;
constexpr int toneRate = 44100;

bool nonEmpty(const char* value) { return value && *value; }

std::uint64_t nowMs() { return SDL_GetTicks64(); }

bool inTextMode() { return screenMode() != graphicsMode; }

int pictureHeight() { return inTextMode() ? textPictureHeight : graphicsHeight; }

bool createTexture() {
  texture =
      SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, graphicsWidth, graphicsHeight);
  return texture != nullptr;
}

void draw() {
  if (!renderer || !texture) return;
  const std::uint64_t now = nowMs();
  const BlinkPhase phase = windowBlinkPhase(now);
  const bool flash = now < flashUntilMs;
  const int height = pictureHeight();
  if (inTextMode())
    windowRenderText(textScreen(), phase, picture);
  else
    windowRenderGraphics(framebuffer(), picture);
  if (flash)
    for (int i = 0; i < graphicsWidth * height; ++i) picture[i] ^= 0xFFFFFF;

  const SDL_Rect source{0, 0, graphicsWidth, height};
  SDL_UpdateTexture(texture, &source, picture, graphicsWidth * static_cast<int>(sizeof picture[0]));
  int outputWidth = 0, outputHeight = 0;
  SDL_GetRendererOutputSize(renderer, &outputWidth, &outputHeight);
  const PictureFit fit = windowFitPicture(outputWidth, outputHeight, graphicsWidth, height);
  const SDL_Rect destination{fit.x, fit.y, fit.width, fit.height};
  // Enlarged, each PC pixel stays a sharp square; shrunk, neighbouring pixels
  // are blended so that thin lines and text do not drop out.
  SDL_SetTextureScaleMode(texture, fit.scale < 1 ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  SDL_RenderCopy(renderer, texture, &source, &destination);
  SDL_RenderPresent(renderer);

  shownPhase = phase;
  shownFlash = flash;
  redrawNeeded = false;
}

// Redraws when the blink cycle or the flash moved on since the last picture.
void refreshIfStale() {
  const std::uint64_t now = nowMs();
  const BlinkPhase phase = windowBlinkPhase(now);
  const bool phaseMoved =
      phase.blinkingShown != shownPhase.blinkingShown || phase.cursorShown != shownPhase.cursorShown;
  const bool blinks = inTextMode() && windowTextBlinks(textScreen());
  if (redrawNeeded || (now < flashUntilMs) != shownFlash || (blinks && phaseMoved)) draw();
}

// How long a key wait may sleep before the picture must change by itself.
int wakeTimeoutMs() {
  const std::uint64_t now = nowMs();
  int timeout = -1;  // no change due: sleep until an event comes
  if (inTextMode() && windowTextBlinks(textScreen())) timeout = windowMillisecondsToNextBlink(now);
  if (shownFlash) {
    const int flashLeft = now < flashUntilMs ? static_cast<int>(flashUntilMs - now) : 0;
    timeout = timeout < 0 ? flashLeft : std::min(timeout, flashLeft);
  }
  return timeout;
}

void saveSnapshot() {
  const std::time_t seconds = std::time(nullptr);
  std::tm local{};
  localtime_r(&seconds, &local);
  char stem[40];
  std::strftime(stem, sizeof stem, "veskan-%Y%m%d-%H%M%S", &local);
  // Two snapshots within one second must not overwrite each other.
  std::string path = std::string(stem) + ".png";
  std::error_code ec;
  // symlink_status: a dangling link is a name taken too.
  for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(path, ec)) && n < 1000; ++n)
    path = std::string(stem) + "-" + std::to_string(n) + ".png";
  const DumpFileWrite write = [](const std::string& writingPath, int& systemError) {
    if (inTextMode()) {
      static std::uint32_t text[textPictureWidth * textPictureHeight];
      // The steady picture: blinking characters and the cursor both shown.
      windowRenderText(textScreen(), BlinkPhase{}, text);
      return writeRgbPng(writingPath, text, textPictureWidth, textPictureHeight, systemError);
    }
    return writeGraphicsPng(writingPath, systemError);
  };
  std::string why;
  if (snapshotFile) {
    why = snapshotFile(path, write);
  } else {
    int systemError = 0;
    if (write(path, systemError) != DumpWrite::written) why = std::strerror(systemError != 0 ? systemError : EIO);
  }
  if (why.empty())
    std::fprintf(stderr, "veskan: screen saved as %s\n", path.c_str());
  else
    std::fprintf(stderr, "veskan: cannot save the screen as %s: %s\n", path.c_str(), why.c_str());
}

void toggleFullScreen() {
  const bool full = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN;
  SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  redrawNeeded = true;
}

void handleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      consoleExit(exitSuccess);
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) consoleExit(exitSuccess);
      redrawNeeded = true;
      break;
    case SDL_KEYDOWN: {
      const WindowKey key = windowKeyDown(keyboard, event.key.keysym.scancode, event.key.keysym.mod);
      if (key.action == WindowKey::key)
        keyPushCode(key.code);
      else if (key.action == WindowKey::snapshot && !event.key.repeat)
        saveSnapshot();
      else if (key.action == WindowKey::toggleFullScreen && !event.key.repeat)
        toggleFullScreen();
      break;
    }
    case SDL_TEXTINPUT:
      for (KeyCode code : windowTextInput(keyboard, event.text.text)) keyPushCode(code);
      break;
    case SDL_RENDER_DEVICE_RESET:
      // The renderer dropped its textures with the device.
      SDL_DestroyTexture(texture);
      createTexture();
      redrawNeeded = true;
      break;
    case SDL_RENDER_TARGETS_RESET:
      redrawNeeded = true;
      break;
    default:
      break;
  }
}

void drainEvents() {
  SDL_Event event;
  while (window && SDL_PollEvent(&event)) handleEvent(event);
}

void present() {
  // The program may work a while between key waits; taking the events here
  // keeps the window answering and lets typed keys queue up meanwhile.
  drainEvents();
  draw();
}

void waitForKey() {
  while (window && keyBufferCount() == 0) {
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, wakeTimeoutMs())) {
      handleEvent(event);
      drainEvents();
    }
    refreshIfStale();
  }
}

void pollKeys() {
  drainEvents();
  refreshIfStale();
}

// The sound servers first; ALSA and OSS only where the machine has a sound
// card, since without one their libraries fill standard error with complaints.
// Nothing that writes to a file or to nowhere.
bool audioDriverWorthTrying(std::string_view driver) {
  if (driver == "pulseaudio" || driver == "pipewire") return true;
  std::error_code ec;
  if (driver == "dsp") return std::filesystem::exists("/dev/dsp", ec);
  if (driver != "alsa") return false;
  std::FILE* cards = std::fopen("/proc/asound/cards", "r");
  if (!cards) return false;
  char line[128];
  const bool listed =
      std::fgets(line, sizeof line, cards) && std::string_view(line).find("no soundcards") == std::string_view::npos;
  std::fclose(cards);
  return listed;
}

bool openAudioDevice() {
  SDL_AudioSpec wanted{};
  wanted.freq = toneRate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = 1024;
  audio = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
  if (audio) return true;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return false;
}

bool startAudio() {
  if (nonEmpty(std::getenv("SDL_AUDIODRIVER"))) return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 && openAudioDevice();
  for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
    const char* driver = SDL_GetAudioDriver(i);
    if (!driver || !audioDriverWorthTrying(driver)) continue;
    SDL_SetHint(SDL_HINT_AUDIODRIVER, driver);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 && openAudioDevice()) return true;
  }
  return false;
}

bool openAudio() {
  if (audio) return true;
  if (audioUnavailable) return false;
  if (!startAudio()) {
    audioUnavailable = true;
    return false;
  }
  // A short beep near the PC speaker's pitch, with soft edges so it does not click.
  constexpr int lengthMs = 150, rampSamples = toneRate / 200;
  constexpr double pitchHz = 880.0, loudness = 0.25 * 32767.0;
  tone.resize(toneRate * lengthMs / 1000);
  const int count = static_cast<int>(tone.size());
  for (int i = 0; i < count; ++i) {
    const double edge = std::min({1.0, double(i) / rampSamples, double(count - 1 - i) / rampSamples});
    tone[i] = static_cast<std::int16_t>(
        std::lround(loudness * edge * std::sin(2.0 * std::numbers::pi * pitchHz * i / toneRate)));
  }
  SDL_PauseAudioDevice(audio, 0);
  return true;
}

void bell() {
  // The bell belongs on standard output; a terminal there would only beep a second time.
  if (!isatty(STDOUT_FILENO)) consoleWrite("\a");
  if (openAudio()) {
    const Uint32 toneBytes = static_cast<Uint32>(tone.size() * sizeof tone[0]);
    // A burst of bells sounds as one beep, not as a queue that plays on and on.
    if (SDL_GetQueuedAudioSize(audio) < toneBytes) SDL_QueueAudio(audio, tone.data(), toneBytes);
    return;
  }
  flashUntilMs = nowMs() + flashMs;
  draw();
}

bool modeSupported(int) { return true; }

void shutdown() {
  if (audio) SDL_CloseAudioDevice(audio);
  audio = 0;
  if (texture) SDL_DestroyTexture(texture);
  if (renderer) SDL_DestroyRenderer(renderer);
  if (window) SDL_DestroyWindow(window);
  texture = nullptr;
  renderer = nullptr;
  window = nullptr;
  SDL_Quit();
}

void setTitle(const char* title) {
  if (window) SDL_SetWindowTitle(window, title);
}

const FrontEnd windowFrontEnd{"window", present, waitForKey, pollKeys, bell, modeSupported, shutdown, setTitle};

FrontEndStart fail(std::string& problem, std::string text, FrontEndStart code) {
  problem = std::move(text);
  shutdown();
  return code;
}
}  // namespace

FrontEndStart windowStart(std::string& problem) {
  const bool x11 = nonEmpty(std::getenv("DISPLAY"));
  const bool wayland = nonEmpty(std::getenv("WAYLAND_DISPLAY"));
  if (!x11 && !wayland) {
    problem = "no display for the window (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return FrontEndStart::noDisplay;
  }
  // Only the desktop that is named; trying the other would add its own
  // complaints to ours.  SDL_VIDEODRIVER in the environment still wins.
  if (x11 != wayland) SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 ? "x11" : "wayland");
  // Ctrl+C in the terminal that started us should stop us as it stops any program.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A form waiting for input is no reason to keep the screen saver away.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    problem = std::string("cannot open the display for the window (") + SDL_GetError() + ")";
    SDL_Quit();
    return FrontEndStart::noDisplay;
  }
  // Without an explicit choice SDL may still end up with a console or an
  // invisible video driver; that is no desktop to put a window on.
  const std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (!nonEmpty(std::getenv("SDL_VIDEODRIVER")) && driver != "x11" && driver != "wayland")
    return fail(problem, "no desktop display for the window (SDL video driver '" + std::string(driver) + "')", FrontEndStart::noDisplay);

  int scale = 1;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
    scale = windowInitialScale(usable.w, usable.h, graphicsWidth, graphicsHeight);
  window = SDL_CreateWindow("VESKAN", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, graphicsWidth * scale,
                            graphicsHeight * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window) return fail(problem, std::string("cannot open the window: ") + SDL_GetError(), FrontEndStart::refused);
  // Smaller windows show the whole screen shrunk; a quarter of its size is
  // about the least that still shows the matrix as a picture.
  SDL_SetWindowMinimumSize(window, graphicsWidth / 4, graphicsHeight / 4);
  renderer = SDL_CreateRenderer(window, -1, 0);
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer || !createTexture())
    return fail(problem, std::string("cannot draw into the window: ") + SDL_GetError(), FrontEndStart::refused);
  SDL_StartTextInput();
  // The program has no use for the mouse or for key releases; left out of the
  // queue they do not wake a key wait.
  for (Uint32 type : {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL, SDL_KEYUP,
                      SDL_TEXTEDITING})
    SDL_EventState(type, SDL_IGNORE);
  keyboard = WindowKeyboard{};
  redrawNeeded = true;
  frontEndInstall(&windowFrontEnd);
  draw();
  return FrontEndStart::started;
}

void windowSetSnapshotFile(DumpFile file) { snapshotFile = std::move(file); }
