#pragma once
// A graphics dump of the headless front end, read back with libpng: the indices
// as written (bit depth 4, colour type palette) and the palette they refer to.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct IndexedPng {
  bool ok = false;
  int width = 0, height = 0, bitDepth = 0;
  std::vector<std::uint32_t> palette;  // 0x00RRGGBB
  std::vector<std::uint8_t> pixels;    // one index a pixel
  int at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// libpng reports failures by longjmp; nothing here needs unwinding.
inline bool readIndexedPngFrom(std::FILE* f, IndexedPng& image) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  image.width = int(png_get_image_width(png, info));
  image.height = int(png_get_image_height(png, info));
  image.bitDepth = png_get_bit_depth(png, info);
  png_colorp colours = nullptr;
  int count = 0;
  const bool indexed =
      png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && png_get_PLTE(png, info, &colours, &count);
  if (indexed) {
    for (int i = 0; i < count; ++i)
      image.palette.push_back(std::uint32_t(colours[i].red) << 16 | std::uint32_t(colours[i].green) << 8 |
                              colours[i].blue);
    png_set_packing(png);
    png_read_update_info(png, info);
    image.pixels.resize(std::size_t(image.width) * std::size_t(image.height));
    for (int y = 0; y < image.height; ++y)
      png_read_row(png, image.pixels.data() + std::size_t(y) * std::size_t(image.width), nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return indexed;
}

inline IndexedPng readIndexedPng(const std::string& path) {
  IndexedPng image;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return image;
  image.ok = readIndexedPngFrom(f, image);
  std::fclose(f);
  return image;
}
