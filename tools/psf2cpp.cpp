// Build-time converter: turns console fonts (PSF1 or PSF2, gzip-compressed or
// plain) into a C++ source with one glyph for each of the 256 code page 437
// bytes, an 8 x 8 table and an 8 x 16 table.  The glyphs are looked up through
// the fonts' Unicode tables, so the fonts' own glyph order does not matter; of
// several fonts of one size the first that has a code point gives its glyph.
//
//   psf2cpp [--allow-missing] --8x8 FONT... --8x16 FONT... OUTPUT.cpp
//
// A glyph narrower or shorter than its cell is centred in it.  A code point no
// font has is listed on standard error and fails the conversion; with
// --allow-missing it becomes a hollow box, visible rather than silently blank.
// A font at least twice the cell's height is drawn at half height, so an 8 x 16
// font can stand in for glyphs the 8 x 8 fonts lack or draw wrongly.  The blank
// code points stay blank.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace {

struct PsfFont {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> glyphs;               // glyphCount x height x bytesPerRow
  std::map<char32_t, int> glyphOfCodePoint;       // first glyph named for each code point
  int glyphCount = 0;
};

bool readWhole(const char* path, std::vector<std::uint8_t>& out) {
  gzFile file = gzopen(path, "rb");  // reads uncompressed files unchanged as well
  if (!file) return false;
  std::uint8_t buffer[65536];
  int got;
  while ((got = gzread(file, buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + got);
  const bool ok = got == 0;
  gzclose(file);
  return ok;
}

std::uint32_t le32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return std::uint32_t(d[at]) | std::uint32_t(d[at + 1]) << 8 | std::uint32_t(d[at + 2]) << 16 |
         std::uint32_t(d[at + 3]) << 24;
}

void name(PsfFont& font, char32_t codePoint, int glyph) { font.glyphOfCodePoint.emplace(codePoint, glyph); }

// PSF1: 4-byte header, 8-pixel-wide glyphs; the table gives each glyph a list
// of 16-bit code points ended by 0xFFFF, with 0xFFFE opening sequences, which
// name no single code point and are skipped.
bool parsePsf1(const std::vector<std::uint8_t>& d, PsfFont& font, std::string& error) {
  const int mode = d[2];
  font.width = 8;
  font.height = d[3];
  font.glyphCount = (mode & 0x01) ? 512 : 256;
  const std::size_t glyphBytes = std::size_t(font.glyphCount) * std::size_t(font.height);
  if (font.height == 0 || d.size() < 4 + glyphBytes) {
    error = "truncated PSF1 glyph data";
    return false;
  }
  font.glyphs.assign(d.begin() + 4, d.begin() + 4 + std::ptrdiff_t(glyphBytes));
  if (!(mode & 0x06)) {
    for (int g = 0; g < font.glyphCount; ++g) name(font, char32_t(g), g);
    return true;
  }
  std::size_t at = 4 + glyphBytes;
  for (int g = 0; g < font.glyphCount; ++g) {
    bool inSequence = false;
    for (;;) {
      if (at + 2 > d.size()) {
        error = "truncated PSF1 Unicode table";
        return false;
      }
      const unsigned value = unsigned(d[at]) | unsigned(d[at + 1]) << 8;
      at += 2;
      if (value == 0xFFFF) break;
      if (value == 0xFFFE) {
        inSequence = true;
        continue;
      }
      if (!inSequence) name(font, char32_t(value), g);
    }
  }
  return true;
}

// Decodes one UTF-8 code point at d[at]; false on a malformed sequence.
bool utf8At(const std::vector<std::uint8_t>& d, std::size_t end, std::size_t& at, char32_t& out) {
  const std::uint8_t lead = d[at];
  int extra;
  if (lead < 0x80) {
    out = lead;
    extra = 0;
  } else if ((lead & 0xE0) == 0xC0) {
    out = lead & 0x1F;
    extra = 1;
  } else if ((lead & 0xF0) == 0xE0) {
    out = lead & 0x0F;
    extra = 2;
  } else if ((lead & 0xF8) == 0xF0) {
    out = lead & 0x07;
    extra = 3;
  } else {
    return false;
  }
  if (at + 1 + std::size_t(extra) > end) return false;
  for (int k = 1; k <= extra; ++k) {
    const std::uint8_t next = d[at + std::size_t(k)];
    if ((next & 0xC0) != 0x80) return false;
    out = out << 6 | (next & 0x3F);
  }
  at += 1 + std::size_t(extra);
  return true;
}

// PSF2: 32-byte little-endian header; the table gives each glyph UTF-8 code
// points ended by 0xFF, with 0xFE opening sequences.
bool parsePsf2(const std::vector<std::uint8_t>& d, PsfFont& font, std::string& error) {
  if (d.size() < 32) {
    error = "truncated PSF2 header";
    return false;
  }
  const std::uint32_t headerSize = le32(d, 8), flags = le32(d, 12), length = le32(d, 16), charSize = le32(d, 20),
                      height = le32(d, 24), width = le32(d, 28);
  if (width == 0 || width > 8 || height == 0 || height > 64 || length == 0 || length > 65536 ||
      charSize != height * ((width + 7) / 8)) {
    error = "unsupported PSF2 geometry";
    return false;
  }
  font.width = int(width);
  font.height = int(height);
  font.glyphCount = int(length);
  const std::size_t glyphBytes = std::size_t(length) * charSize;
  if (headerSize > d.size() || d.size() - headerSize < glyphBytes) {
    error = "truncated PSF2 glyph data";
    return false;
  }
  font.glyphs.assign(d.begin() + headerSize, d.begin() + std::ptrdiff_t(headerSize + glyphBytes));
  if (!(flags & 0x01)) {
    for (int g = 0; g < font.glyphCount; ++g) name(font, char32_t(g), g);
    return true;
  }
  std::size_t at = headerSize + glyphBytes;
  for (int g = 0; g < font.glyphCount; ++g) {
    bool inSequence = false;
    for (;;) {
      if (at >= d.size()) {
        error = "truncated PSF2 Unicode table";
        return false;
      }
      if (d[at] == 0xFF) {
        ++at;
        break;
      }
      if (d[at] == 0xFE) {
        ++at;
        inSequence = true;
        continue;
      }
      char32_t codePoint;
      if (!utf8At(d, d.size(), at, codePoint)) {
        error = "malformed UTF-8 in PSF2 Unicode table";
        return false;
      }
      if (!inSequence) name(font, codePoint, g);
    }
  }
  return true;
}

bool loadFont(const char* path, PsfFont& font, std::string& error) {
  std::vector<std::uint8_t> d;
  if (!readWhole(path, d)) {
    error = "cannot read the file";
    return false;
  }
  if (d.size() >= 4 && d[0] == 0x72 && d[1] == 0xB5 && d[2] == 0x4A && d[3] == 0x86) return parsePsf2(d, font, error);
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) return parsePsf1(d, font, error);
  error = "not a PSF1 or PSF2 font";
  return false;
}

bool isBlank(char32_t c) { return c == 0x20 || c == 0xA0; }

// Block and shade characters are plain geometry; the forms draw shadows and
// bars with them, so a font that lacks them gets them drawn from their
// definition instead of a box.  False for any other code point.
bool geometricGlyph(char32_t c, int cellHeight, std::vector<std::uint8_t>& rows) {
  const int half = cellHeight / 2;
  for (int y = 0; y < cellHeight; ++y) {
    std::uint8_t row;
    switch (c) {
      case 0x2588: row = 0xFF; break;                           // full block
      case 0x2580: row = y < half ? 0xFF : 0x00; break;         // upper half
      case 0x2584: row = y >= half ? 0xFF : 0x00; break;        // lower half
      case 0x258C: row = 0xF0; break;                           // left half
      case 0x2590: row = 0x0F; break;                           // right half
      case 0x2591: row = (y % 2) ? 0x22 : 0x88; break;          // light shade
      case 0x2592: row = (y % 2) ? 0x55 : 0xAA; break;          // medium shade
      case 0x2593: row = (y % 2) ? 0xDD : 0x77; break;          // dark shade
      case 0x25A0: row = (y >= cellHeight / 4 && y < cellHeight - cellHeight / 4) ? 0x3C : 0x00; break;
      default: return false;
    }
    rows[std::size_t(y)] = row;
  }
  return true;
}

// Where a code page 437 byte's glyph comes from: the first font (in the order
// given) that names its code point, or nothing.
struct FoundGlyph {
  const PsfFont* font = nullptr;
  int glyph = 0;
};

// Code points that name the same picture: the VGA fonts file the pointers of
// 0x10 and 0x11 under the triangles.
char32_t sameGlyphAs(char32_t c) {
  switch (c) {
    case 0x25BA: return 0x25B6;
    case 0x25C4: return 0x25C0;
    default: return c;
  }
}

FoundGlyph findGlyph(const std::vector<const PsfFont*>& fonts, char32_t codePoint) {
  for (const char32_t wanted : {codePoint, sameGlyphAs(codePoint)}) {
    for (const PsfFont* font : fonts) {
      auto found = font->glyphOfCodePoint.find(wanted);
      // A no-break space looks like a space; fonts often name it only there.
      if (found == font->glyphOfCodePoint.end() && isBlank(wanted)) found = font->glyphOfCodePoint.find(0x20);
      if (found != font->glyphOfCodePoint.end()) return FoundGlyph{font, found->second};
    }
  }
  return {};
}

// The glyph for one code page 437 byte in a cell of cellHeight rows, 8 pixels
// wide, bit 7 the leftmost pixel; false when no font has it (the rows are then
// a hollow box, so that it shows).  A font at least twice the cell's height is
// halved, each cell row the union of two font rows, so thin strokes survive.
bool cellGlyph(const std::vector<const PsfFont*>& fonts, std::uint8_t byte, int cellHeight,
               std::vector<std::uint8_t>& rows) {
  rows.assign(std::size_t(cellHeight), 0);
  const char32_t codePoint = cp437ToUnicode(byte);
  const FoundGlyph found = findGlyph(fonts, codePoint);
  if (!found.font) {
    if (isBlank(codePoint) || geometricGlyph(codePoint, cellHeight, rows)) return true;
    const int top = cellHeight / 8, bottom = cellHeight - 1 - cellHeight / 8;
    for (int y = top; y <= bottom; ++y) rows[std::size_t(y)] = (y == top || y == bottom) ? 0x7E : 0x42;
    return false;
  }
  const PsfFont& font = *found.font;
  const int shift = (8 - font.width) / 2;
  const std::uint8_t* glyph = font.glyphs.data() + std::size_t(found.glyph) * std::size_t(font.height);
  if (font.height >= 2 * cellHeight) {
    const int skip = (font.height - 2 * cellHeight) / 2;
    for (int y = 0; y < cellHeight; ++y)
      rows[std::size_t(y)] = std::uint8_t((glyph[skip + 2 * y] | glyph[skip + 2 * y + 1]) >> shift);
    return true;
  }
  const int top = font.height < cellHeight ? (cellHeight - font.height) / 2 : 0;
  const int skip = font.height > cellHeight ? (font.height - cellHeight) / 2 : 0;
  for (int y = 0; y < cellHeight && y - top + skip < font.height; ++y) {
    if (y < top) continue;
    rows[std::size_t(y)] = std::uint8_t(glyph[y - top + skip] >> shift);
  }
  return true;
}

void writeTable(std::FILE* out, const std::vector<const PsfFont*>& fonts, int cellHeight, const char* tableName,
                const char* functionName, std::vector<int>& missing) {
  std::fprintf(out, "static const std::uint8_t %s[256][%d] = {\n", tableName, cellHeight);
  std::vector<std::uint8_t> rows;
  for (int byte = 0; byte < 256; ++byte) {
    if (!cellGlyph(fonts, std::uint8_t(byte), cellHeight, rows)) missing.push_back(byte);
    std::fprintf(out, "    {");
    for (int y = 0; y < cellHeight; ++y) std::fprintf(out, "%s0x%02X", y ? ", " : "", rows[std::size_t(y)]);
    std::fprintf(out, "},  // 0x%02X\n", byte);
  }
  std::fprintf(out, "};\n\nconst std::uint8_t* %s(std::uint8_t cp437) { return %s[cp437]; }\n\n", functionName,
               tableName);
}

void reportMissing(const char* size, const std::vector<int>& missing) {
  if (missing.empty()) return;
  std::fprintf(stderr, "psf2cpp: %zu code page 437 glyphs missing from the %s fonts:", missing.size(), size);
  for (int byte : missing) std::fprintf(stderr, " 0x%02X (U+%04X)", byte, unsigned(cp437ToUnicode(std::uint8_t(byte))));
  std::fprintf(stderr, "\n");
}

int usage() {
  std::fprintf(stderr, "usage: psf2cpp [--allow-missing] --8x8 FONT [--8x8 FONT]... --8x16 FONT [--8x16 FONT]... "
                       "OUTPUT.cpp\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> smallPaths, largePaths;
  std::string output;
  bool allowMissing = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if ((argument == "--8x8" || argument == "--8x16") && i + 1 < argc) {
      (argument == "--8x8" ? smallPaths : largePaths).push_back(argv[++i]);
    } else if (argument == "--allow-missing") {
      allowMissing = true;
    } else if (output.empty() && argument.rfind("--", 0) != 0) {
      output = argument;
    } else {
      return usage();
    }
  }
  if (smallPaths.empty() || largePaths.empty() || output.empty()) return usage();
  auto load = [](const std::vector<std::string>& paths, std::vector<PsfFont>& fonts) {
    for (const std::string& path : paths) {
      PsfFont font;
      std::string error;
      if (!loadFont(path.c_str(), font, error)) {
        std::fprintf(stderr, "psf2cpp: %s: %s\n", path.c_str(), error.c_str());
        return false;
      }
      fonts.push_back(std::move(font));
    }
    return true;
  };
  std::vector<PsfFont> small, large;
  if (!load(smallPaths, small) || !load(largePaths, large)) return 1;

  const std::string temporary = output + ".tmp";
  std::FILE* out = std::fopen(temporary.c_str(), "w");
  if (!out) {
    std::fprintf(stderr, "psf2cpp: cannot write %s\n", temporary.c_str());
    return 1;
  }
  std::fprintf(out, "// Generated by psf2cpp; do not edit.  From:\n");
  for (const auto* paths : {&smallPaths, &largePaths})
    for (const std::string& path : *paths) std::fprintf(out, "//   %s\n", path.c_str());
  std::fprintf(out, "#include \"platform/font.h\"\n\n");
  std::vector<const PsfFont*> smallFaces, largeFaces;
  for (const PsfFont& font : small) smallFaces.push_back(&font);
  for (const PsfFont& font : large) largeFaces.push_back(&font);
  std::vector<int> missingSmall, missingLarge;
  writeTable(out, smallFaces, 8, "glyphs8x8", "fontGlyph8x8", missingSmall);
  writeTable(out, largeFaces, 16, "glyphs8x16", "fontGlyph8x16", missingLarge);
  reportMissing("8 x 8", missingSmall);
  reportMissing("8 x 16", missingLarge);
  const bool complete = missingSmall.empty() && missingLarge.empty();
  // An incomplete font is no output: the build stops rather than ship boxes.
  const bool written = std::fclose(out) == 0;
  if (!written || (!complete && !allowMissing) || std::rename(temporary.c_str(), output.c_str()) != 0) {
    if (!written) std::fprintf(stderr, "psf2cpp: cannot write %s\n", output.c_str());
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}
