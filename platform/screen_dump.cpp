#include "platform/screen_dump.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/cp437.h"
#include "platform/graphics.h"
#include "platform/screen_captions.h"
#include "platform/text_picture.h"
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

namespace {
// The system's error number of a call that just failed, EIO where it gave none.
int lastSystemError() { return errno != 0 ? errno : EIO; }

// Closes the file; the first cause of failure is kept.
DumpWrite closeDump(std::FILE* f, int error, int& systemError) {
  if (std::fclose(f) != 0 && error == 0) error = lastSystemError();
  systemError = error;
  return error == 0 ? DumpWrite::written : DumpWrite::cannotWrite;
}

// Opens the path for a dump; nullptr with systemError set when it cannot be.
std::FILE* openDump(const std::string& path, int& systemError) {
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  systemError = f ? 0 : lastSystemError();
  return f;
}

// Writes all of the text and closes the file.
DumpWrite writeDumpText(std::FILE* f, const std::string& text, int& systemError) {
  errno = 0;
  const int error = std::fwrite(text.data(), 1, text.size(), f) == text.size() ? 0 : lastSystemError();
  return closeDump(f, error, systemError);
}

// The PNG goes out through these so that the cause of a failed write survives
// libpng's longjmp, and libpng prints nothing of its own.
struct PngSink {
  std::FILE* file;
  int error;
};

void pngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, sink->file) != length) {
    if (sink->error == 0) sink->error = lastSystemError();
    png_error(png, "write");
  }
}

void pngFlush(png_structp png) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (std::fflush(sink->file) != 0) {
    if (sink->error == 0) sink->error = lastSystemError();
    png_error(png, "flush");
  }
}

[[noreturn]] void pngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarn(png_structp, png_const_charp) {}
}  // namespace

DumpWrite writeTextScreenDump(const std::string& path, int& systemError) {
  std::FILE* f = openDump(path, systemError);
  if (!f) return DumpWrite::cannotWrite;
  return writeDumpText(f, textScreenDump(), systemError);
}

namespace {
// A picture of 16 colours as an indexed PNG of bit depth 4: colours holds one
// index a pixel, rows top to bottom; palette the 16 entries as 6-bit levels.
DumpWrite writeIndexedPng(const std::string& path, const std::uint8_t* colours, int width, int height,
                          const std::uint32_t* palette, int& systemError, std::string_view title = {}) {
  // Held outside the jump's reach, as everything that lives past setjmp is.
  static std::string titleText;
  titleText.assign(title);
  std::FILE* f = openDump(path, systemError);
  if (!f) return DumpWrite::cannotWrite;
  // Static: setjmp may clobber automatic variables changed after it.
  static PngSink sink;
  sink = PngSink{f, 0};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngWarn);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    return closeDump(f, ENOMEM, systemError);
  }
  // libpng reports failures by longjmp; nothing with a destructor lives past this point.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return closeDump(f, sink.error != 0 ? sink.error : EIO, systemError);
  }
  png_set_write_fn(png, &sink, pngWrite, pngFlush);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color entries[16];
  for (int i = 0; i < 16; ++i) {
    entries[i].red = paletteLevelTo8Bit(palette[i] & 0xFF);
    entries[i].green = paletteLevelTo8Bit((palette[i] >> 8) & 0xFF);
    entries[i].blue = paletteLevelTo8Bit((palette[i] >> 16) & 0xFF);
  }
  png_set_PLTE(png, info, entries, 16);
  if (!titleText.empty()) {
    static char key[] = "Title";
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = key;
    text.text = titleText.data();
    text.text_length = titleText.size();
    png_set_text(png, info, &text, 1);
  }
  png_write_info(png, info);
  static png_byte row[graphicsWidth / 2];
  static_assert(textPictureWidth <= graphicsWidth);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* line = colours + std::size_t(y) * std::size_t(width);
    for (int x = 0; x < width; x += 2)
      row[x / 2] = static_cast<png_byte>(((line[x] & 15) << 4) | (line[x + 1] & 15));
    png_write_row(png, row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return closeDump(f, 0, systemError);
}
}  // namespace

DumpWrite writeGraphicsPng(const std::string& path, int& systemError, std::string_view title) {
  const Framebuffer& fb = framebuffer();
  return writeIndexedPng(path, &fb.pixels[0][0], graphicsWidth, graphicsHeight, fb.palette, systemError, title);
}

DumpWrite writeTextScreenPng(const std::string& path, int& systemError) {
  static std::uint8_t colours[textPictureWidth * textPictureHeight];
  // Blinking characters and the cursor as they look half the time: shown.
  textPictureRender(textScreen(), BlinkPhase{}, colours);
  return writeIndexedPng(path, colours, textPictureWidth, textPictureHeight, defaultPalette, systemError);
}

std::string screenDumpPath(const std::string& base, TextDump textAs) {
  return base + (screenMode() == graphicsMode || textAs == TextDump::picture ? ".png" : ".txt");
}

DumpWrite writeCaptionsDump(const std::string& path, int& systemError) {
  std::FILE* f = openDump(path, systemError);
  if (!f) return DumpWrite::cannotWrite;
  std::string text;
  const ScreenCaptions& captions = screenCaptions();
  for (int line = 0; line < captions.count; ++line) text += std::string(captions.lines[line]) + "\n";
  return writeDumpText(f, text, systemError);
}

DumpWrite writeScreenDump(const std::string& base, int& systemError, TextDump textAs, std::string_view title) {
  const std::string path = screenDumpPath(base, textAs);
  if (screenMode() == graphicsMode) {
    const DumpWrite picture = writeGraphicsPng(path, systemError, title);
    if (picture != DumpWrite::written || screenCaptions().count == 0) return picture;
    return writeCaptionsDump(base + ".captions.txt", systemError);
  }
  return textAs == TextDump::picture ? writeTextScreenPng(path, systemError) : writeTextScreenDump(path, systemError);
}

DumpWrite writeRgbPng(const std::string& path, const std::uint32_t* pixels, int width, int height,
                      int& systemError) {
  systemError = 0;
  if (width <= 0 || height <= 0) return DumpWrite::noPixels;
  std::vector<png_byte> bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  for (std::size_t i = 0; i < bytes.size() / 3; ++i) {
    bytes[3 * i] = static_cast<png_byte>(pixels[i] >> 16);
    bytes[3 * i + 1] = static_cast<png_byte>(pixels[i] >> 8);
    bytes[3 * i + 2] = static_cast<png_byte>(pixels[i]);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  errno = 0;
  const bool written = png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), width * 3, nullptr) != 0;
  systemError = written ? 0 : lastSystemError();
  png_image_free(&image);
  return written ? DumpWrite::written : DumpWrite::cannotWrite;
}
