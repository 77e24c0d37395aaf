// Linked into every fuzz target: whatever is deflated (PNG files, the streams
// of a PDF) is deflated at zlib's fastest level, and PNG rows without
// filters.  Whoever writes (Cairo for the figures, the screen dumps) still
// goes through every step of its writer, and what it writes still inflates to
// the same bytes; only the default effort of deflate, which was most of the
// time of an input that saves a figure, is spared.  The definitions here come
// before the libraries' own in the lookup of every library, and hand the call
// on to them.
#include <dlfcn.h>
#include <png.h>
#include <zlib.h>

#include <cstdlib>

namespace {
template <typename Function>
Function next(const char* name) {
  const auto function = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
  if (!function) std::abort();
  return function;
}

int fastest(int level) { return level == Z_NO_COMPRESSION ? level : Z_BEST_SPEED; }
}  // namespace

extern "C" void png_write_info(png_structp png, png_const_inforp info) {
  static const auto writeInfo = next<void (*)(png_structp, png_const_inforp)>("png_write_info");
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  writeInfo(png, info);
}

extern "C" int deflateInit_(z_streamp stream, int level, const char* version, int size) {
  static const auto init = next<int (*)(z_streamp, int, const char*, int)>("deflateInit_");
  return init(stream, fastest(level), version, size);
}

extern "C" int deflateInit2_(z_streamp stream, int level, int method, int windowBits, int memLevel, int strategy,
                             const char* version, int size) {
  static const auto init = next<int (*)(z_streamp, int, int, int, int, int, const char*, int)>("deflateInit2_");
  return init(stream, fastest(level), method, windowBits, memLevel, strategy, version, size);
}
