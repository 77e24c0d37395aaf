#include "platform/screen_dump.h"

#include <png.h>

#include <cstdio>

#include "platform/cp437.h"
#include "platform/graphics.h"
#include "platform/text_screen.h"

std::string textScreenDump() {
  const TextScreen& s = textScreen();
  std::string out;
  out.reserve(textRows * (textColumns * 3 + 1) + 1 + textRows * (textColumns * 2 + 1) + 16);
  for (const auto& row : s.cells) {
    for (const TextCell& cell : row) appendUtf8(out, cp437ToUnicode(cell.character));
    out += '\n';
  }
  out += '\n';
  static const char hex[] = "0123456789ABCDEF";
  for (const auto& row : s.cells) {
    for (const TextCell& cell : row) {
      out += hex[cell.attribute >> 4];
      out += hex[cell.attribute & 15];
    }
    out += '\n';
  }
  out += "cursor " + std::to_string(s.row) + " " + std::to_string(s.column) + "\n";
  return out;
}

bool writeTextScreenDump(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const std::string text = textScreenDump();
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

bool writeGraphicsPng(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  // libpng reports failures by longjmp; nothing with a destructor lives past this point.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, graphicsWidth, graphicsHeight, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  const Framebuffer& fb = framebuffer();
  png_color colours[16];
  for (int i = 0; i < 16; ++i) {
    colours[i].red = paletteLevelTo8Bit(fb.palette[i] & 0xFF);
    colours[i].green = paletteLevelTo8Bit((fb.palette[i] >> 8) & 0xFF);
    colours[i].blue = paletteLevelTo8Bit((fb.palette[i] >> 16) & 0xFF);
  }
  png_set_PLTE(png, info, colours, 16);
  png_write_info(png, info);
  static png_byte row[graphicsWidth / 2];
  for (int y = 0; y < graphicsHeight; ++y) {
    for (int x = 0; x < graphicsWidth; x += 2)
      row[x / 2] = static_cast<png_byte>(((fb.pixels[y][x] & 15) << 4) | (fb.pixels[y][x + 1] & 15));
    png_write_row(png, row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

bool writeScreenDump(const std::string& base) {
  if (screenMode() == graphicsMode) return writeGraphicsPng(base + ".png");
  return writeTextScreenDump(base + ".txt");
}
