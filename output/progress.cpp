#include "output/progress.h"

#include <unistd.h>

#include <cstdio>

namespace {
constexpr int barWidth = 40;

void draw(Progress& p, int permille) {
  char line[barWidth + 32];
  int at = 0;
  line[at++] = '\r';
  line[at++] = '[';
  const int filled = permille * barWidth / 1000;
  for (int i = 0; i < barWidth; ++i) line[at++] = i < filled ? '#' : ' ';
  at += std::snprintf(line + at, sizeof line - std::size_t(at), "] %3d%%", permille / 10);
  std::fwrite(line, 1, std::size_t(at), stderr);
  std::fflush(stderr);
  p.shown = true;
}
}  // namespace

void progressBegin(Progress& p, std::int64_t total, bool forceTerminal) {
  p = Progress{};
  p.terminal = forceTerminal || isatty(STDERR_FILENO);
  p.total = total > 0 ? total : 1;
  p.start = p.lastDrawn = std::chrono::steady_clock::now();
}

void progressUpdate(Progress& p, std::int64_t done) {
  if (!p.terminal) return;
  const auto now = std::chrono::steady_clock::now();
  if (!p.shown && now - p.start < std::chrono::seconds(1)) return;
  const int permille = int(done >= p.total ? 1000 : done * 1000 / p.total);
  // A few redraws a second are enough to see it move.
  if (permille == p.lastPermille || (p.shown && now - p.lastDrawn < std::chrono::milliseconds(100) && permille < 1000))
    return;
  p.lastPermille = permille;
  p.lastDrawn = now;
  draw(p, permille);
}

void progressEnd(Progress& p) {
  if (!p.shown) return;
  std::fprintf(stderr, "\r%*s\r", barWidth + 8, "");
  std::fflush(stderr);
  p.shown = false;
}
