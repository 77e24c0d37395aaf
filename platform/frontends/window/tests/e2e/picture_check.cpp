// window_picture_check CAPTURE.png REFERENCE.(txt|png)
// Whether a picture of the window shows the reference screen: a headless text
// dump (drawn as the window draws text, in any moment of the blink cycle) or a
// headless graphics PNG.  The picture may be scaled by a whole number and
// centred in black, as the window shows it.  Exit status 0 when it does, 1
// when it does not, 2 when a file cannot be read.
#include <png.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/frontends/window/window_geometry.h"
#include "platform/frontends/window/window_picture.h"

namespace {

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB
};

bool readPng(const std::string& path, Picture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.pixels.resize(bytes.size() / 3);
  for (std::size_t i = 0; i < picture.pixels.size(); ++i)
    picture.pixels[i] = std::uint32_t(bytes[3 * i]) << 16 | std::uint32_t(bytes[3 * i + 1]) << 8 | bytes[3 * i + 2];
  return true;
}

// One code point from UTF-8 at position i, which moves past it; -1 when malformed.
long nextCodePoint(const std::string& s, std::size_t& i) {
  const unsigned char first = s[i++];
  int extra = first < 0x80 ? 0 : (first >> 5) == 6 ? 1 : (first >> 4) == 14 ? 2 : (first >> 3) == 30 ? 3 : -1;
  if (extra < 0) return -1;
  long value = extra == 0 ? first : first & (0x3F >> extra);
  for (; extra > 0; --extra) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) >> 6) != 2) return -1;
    value = value << 6 | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return value;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text dump's layout: 25 lines of characters, an empty line, 25 lines of
// attribute bytes in hex, the cursor line.
bool readTextDump(const std::string& path, TextScreen& screen) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (lines.size() < 52) return false;
  for (int row = 0; row < textRows; ++row) {
    const std::string& text = lines[row];
    std::size_t i = 0;
    for (int column = 0; column < textColumns; ++column) {
      if (i >= text.size()) return false;
      const long codePoint = nextCodePoint(text, i);
      const int byte = codePoint < 0 ? -1 : unicodeToCp437(static_cast<char32_t>(codePoint));
      if (byte < 0) return false;
      screen.cells[row][column].character = static_cast<std::uint8_t>(byte);
    }
    const std::string& attributes = lines[textRows + 1 + row];
    if (attributes.size() != 2 * textColumns) return false;
    for (int column = 0; column < textColumns; ++column) {
      const int high = hexDigit(attributes[2 * column]), low = hexDigit(attributes[2 * column + 1]);
      if (high < 0 || low < 0) return false;
      screen.cells[row][column].attribute = static_cast<std::uint8_t>(high << 4 | low);
    }
  }
  std::istringstream cursor(lines[2 * textRows + 1]);
  std::string word;
  return static_cast<bool>(cursor >> word >> screen.row >> screen.column) && word == "cursor";
}

struct Comparison {
  long mismatches = 0;
  int firstX = -1, firstY = -1;
  std::uint32_t seen = 0, wanted = 0;
};

Comparison compare(const Picture& capture, const Picture& reference) {
  const PictureFit fit = windowFitPicture(capture.width, capture.height, reference.width, reference.height);
  Comparison result;
  // Only a whole-number scale maps each window pixel to one PC pixel; a shrunk
  // picture blends neighbours, so no capture of one can match.
  if (fit.scale < 1) {
    result.mismatches = static_cast<long>(capture.width) * capture.height;
    return result;
  }
  const int scale = static_cast<int>(fit.scale);
  for (int y = 0; y < capture.height; ++y)
    for (int x = 0; x < capture.width; ++x) {
      const int px = x - fit.x, py = y - fit.y;
      const bool inside = px >= 0 && py >= 0 && px < fit.width && py < fit.height;
      const std::uint32_t wanted = inside ? reference.pixels[(py / scale) * reference.width + px / scale] : 0;
      const std::uint32_t seen = capture.pixels[y * capture.width + x];
      if (seen == wanted) continue;
      if (result.mismatches++ == 0) {
        result.firstX = x;
        result.firstY = y;
        result.seen = seen;
        result.wanted = wanted;
      }
    }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: window_picture_check CAPTURE.png REFERENCE.txt|REFERENCE.png\n", stderr);
    return 2;
  }
  Picture capture;
  if (!readPng(argv[1], capture)) {
    std::fprintf(stderr, "window_picture_check: cannot read %s\n", argv[1]);
    return 2;
  }
  const std::string referencePath = argv[2];
  std::vector<Picture> candidates;
  if (referencePath.ends_with(".txt")) {
    static TextScreen screen;
    if (!readTextDump(referencePath, screen)) {
      std::fprintf(stderr, "window_picture_check: cannot read the text dump %s\n", argv[2]);
      return 2;
    }
    // The dump does not say where the blink cycle stood, nor whether the cursor was on.
    for (bool blinking : {true, false})
      for (bool cursor : {true, false}) {
        Picture& p = candidates.emplace_back();
        p.width = textPictureWidth;
        p.height = textPictureHeight;
        p.pixels.resize(textPictureWidth * textPictureHeight);
        windowRenderText(screen, BlinkPhase{blinking, cursor}, p.pixels.data());
      }
  } else if (!readPng(referencePath, candidates.emplace_back())) {
    std::fprintf(stderr, "window_picture_check: cannot read %s\n", argv[2]);
    return 2;
  }
  Comparison best;
  best.mismatches = -1;
  for (const Picture& candidate : candidates) {
    const Comparison c = compare(capture, candidate);
    if (c.mismatches == 0) return 0;
    if (best.mismatches < 0 || c.mismatches < best.mismatches) best = c;
  }
  std::fprintf(stderr,
               "window_picture_check: %s (%dx%d) differs from %s in %ld pixels; first at (%d, %d): "
               "%06X where %06X belongs\n",
               argv[1], capture.width, capture.height, argv[2], best.mismatches, best.firstX, best.firstY,
               static_cast<unsigned>(best.seen), static_cast<unsigned>(best.wanted));
  return 1;
}
