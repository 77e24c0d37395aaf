// Bytes the terminal front end sends for one cursor move in the viewer
// (ten cross-hair pixels and a few characters of the readout line, and with
// half blocks the readout's caption line) against the bytes of the whole
// picture, for each way of showing graphics.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/frontends/terminal/terminal_picture.h"

namespace {
// Picture rows count downwards while i counts upwards, so cell (j, i) sits at column 112 + j and
// row 367 - i. With 256 cells a side the matrix fills columns and rows 112 to 367.
constexpr int matrixLeft = 112, matrixBottom = 367, matrixSize = 256;
// The 27 readout characters of 8 pixels cover columns 132 to 347 and rows 20 to 27, clear of the
// matrix below.
constexpr int readoutTop = 20, readoutLeft = 132;

// An 8 x 8 pattern standing in for a character of the readout.
void drawCharacter(TerminalPicture& p, int column, int seed) {
  // The pattern repeats every 7 seeds, so a character changes only if its new seed differs by
  // something other than a multiple of 7.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      p.pixels[readoutTop + y][readoutLeft + 8 * column + x] = ((x * 3 + y * 5 + seed) % 7) < 3 ? 15 : 0;
}

// Draws two five-pixel arms crossing at (j, i), or, given restoreFrom, copies the same pixels back
// from it. Nothing is clipped, so the arms may reach two pixels past the matrix but must stay
// inside the picture.
void drawCrossHair(TerminalPicture& p, int j, int i, const TerminalPicture* restoreFrom) {
  const int cx = matrixLeft + j, cy = matrixBottom - i;
  for (int k = 0; k < 5; ++k) {
    std::uint8_t& h = p.pixels[cy][cx + k - 2];
    std::uint8_t& v = p.pixels[cy + k - 2][cx];
    // Colours 6 to 10 turn 15 and the others 0, so the mark contrasts with what lies beneath.
    h = restoreFrom ? restoreFrom->pixels[cy][cx + k - 2] : (h >= 6 && h <= 10 ? 15 : 0);
    v = restoreFrom ? restoreFrom->pixels[cy + k - 2][cx] : (v >= 6 && v <= 10 ? 15 : 0);
  }
}

// The clean matrix is kept so that the old cross-hair can be erased from it; only before and after
// are rendered.
struct Scene {
  std::unique_ptr<TerminalPicture> matrix = std::make_unique<TerminalPicture>();  // without cross-hair
  std::unique_ptr<TerminalPicture> before = std::make_unique<TerminalPicture>();
  std::unique_ptr<TerminalPicture> after = std::make_unique<TerminalPicture>();
};

Scene makeScene() {
  Scene s;
  std::memset(s.matrix->pixels, 0, sizeof s.matrix->pixels);
  std::memcpy(s.matrix->palette, defaultPalette, sizeof s.matrix->palette);
  // Colours stay within 1 to 14, so a cross-hair's 0 or 15 always differs from the cell under it.
  // Cell (100, 100) gives 2000 / 17 = 117, 117 % 14 = 5, hence colour 6.
  for (int i = 0; i < matrixSize; ++i)
    for (int j = 0; j < matrixSize; ++j)
      s.matrix->pixels[matrixBottom - i][matrixLeft + j] = static_cast<std::uint8_t>(1 + (i * 7 + j * 13) / 17 % 14);
  for (int c = 0; c < 27; ++c) drawCharacter(*s.matrix, c, c);
  *s.before = *s.matrix;
  drawCrossHair(*s.before, 100, 100, nullptr);
  *s.after = *s.before;
  // The old mark must go first: the arms at 100 and 101 overlap, and the new one picks its colours
  // from the pixels it finds.
  drawCrossHair(*s.after, 100, 100, s.matrix.get());
  drawCrossHair(*s.after, 101, 100, nullptr);
  // "X: 101" and the correlation's digits change.
  for (int c : {5, 19, 20, 21, 22}) drawCharacter(*s.after, c, c + 3);
  return s;
}

// The whole picture is rendered once, outside the timed loop, with null as the previous picture.
// The byte counts come from the last iteration, which renders the same two pictures as the others.
void measureMove(benchmark::State& state, const Scene& scene, const TerminalCaps& caps) {
  std::string full, update;
  terminalRenderPicture(nullptr, *scene.after, caps, full);
  for (auto _ : state) {
    update.clear();
    terminalRenderPicture(scene.before.get(), *scene.after, caps, update);
    benchmark::DoNotOptimize(update.data());
  }
  state.counters["update_bytes"] = static_cast<double>(update.size());
  state.counters["full_bytes"] = static_cast<double>(full.size());
  // An empty update reports 0 instead of dividing by zero.
  state.counters["full_per_update"] = update.empty() ? 0.0 : static_cast<double>(full.size()) / update.size();
}

void presentCursorMove(benchmark::State& state, TerminalCaps caps) { measureMove(state, makeScene(), caps); }

void setCaption(TerminalPicture& p, int line, const char* text) {
  // Zeroing the line first leaves no tail of a longer earlier caption.
  std::memset(p.captions.lines[line], 0, sizeof p.captions.lines[line]);
  std::strncpy(p.captions.lines[line], text, screenCaptionLength);
  if (line >= p.captions.count) p.captions.count = line + 1;
}

// The same move with the four caption lines half blocks write below the
// picture, of which the readout changes.
void presentCursorMoveWithCaptions(benchmark::State& state, TerminalCaps caps) {
  Scene scene = makeScene();
  for (TerminalPicture* p : {scene.before.get(), scene.after.get()}) {
    setCaption(*p, 0, "Correlation Matrix: rest1.asc across, rest2.asc up");
    setCaption(*p, 2, "Enter draws the maps of the pair");
    setCaption(*p, 3, "Arrows move (Ctrl: by 10)  Enter maps  + - contrast  S save  F1 help  Esc back");
  }
  setCaption(*scene.before, 1, "X: 100  Y: 100  C: 0.873   file 1 frame 100, file 2 frame 100");
  setCaption(*scene.after, 1, "X: 101  Y: 100  C: 0.869   file 1 frame 101, file 2 frame 100");
  measureMove(state, scene, caps);
}

// Renders the same picture that measureMove takes its full_bytes from, here inside the timed loop.
void presentWholePicture(benchmark::State& state, TerminalCaps caps) {
  const Scene scene = makeScene();
  std::string full;
  for (auto _ : state) {
    full.clear();
    terminalRenderPicture(nullptr, *scene.after, caps, full);
    benchmark::DoNotOptimize(full.data());
  }
  state.counters["full_bytes"] = static_cast<double>(full.size());
}

TerminalCaps caps(TerminalGraphics graphics, int columns, int rows, int cellWidth = 0, int cellHeight = 0) {
  TerminalCaps c;
  c.graphics = graphics;
  c.columns = columns;
  c.rows = rows;
  c.cellWidth = cellWidth;
  c.cellHeight = cellHeight;
  return c;
}
}  // namespace

BENCHMARK_CAPTURE(presentCursorMove, halfBlock256_100x30, caps(TerminalGraphics::halfBlock256, 100, 30));
BENCHMARK_CAPTURE(presentCursorMove, halfBlockTrueColour_240x80, caps(TerminalGraphics::halfBlockTrueColour, 240, 80));
// Only the sixel cases give a cell size: 100 x 40 cells of 10 x 20 make 1000 x 800 pixels.
BENCHMARK_CAPTURE(presentCursorMove, sixel_cell10x20, caps(TerminalGraphics::sixel, 100, 40, 10, 20));
BENCHMARK_CAPTURE(presentCursorMoveWithCaptions, halfBlock256_80x25, caps(TerminalGraphics::halfBlock256, 80, 25));
BENCHMARK_CAPTURE(presentCursorMoveWithCaptions, halfBlock256_100x30, caps(TerminalGraphics::halfBlock256, 100, 30));
BENCHMARK_CAPTURE(presentWholePicture, halfBlock256_100x30, caps(TerminalGraphics::halfBlock256, 100, 30));
BENCHMARK_CAPTURE(presentWholePicture, halfBlockTrueColour_240x80, caps(TerminalGraphics::halfBlockTrueColour, 240, 80));
BENCHMARK_CAPTURE(presentWholePicture, sixel_cell10x20, caps(TerminalGraphics::sixel, 100, 40, 10, 20));
