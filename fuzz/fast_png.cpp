// Linked into every fuzz target: PNG files are compressed at zlib's fastest
// level and without row filters.  Whoever writes a PNG (Cairo for the
// figures, the screen dumps) still goes through every step of the writer and
// the file still decodes to the same pixels; only the default effort of
// deflate, which was most of the time of an input that saves a figure, is
// spared.  The definition here comes before libpng's in the lookup of every
// library, and hands the call on to libpng's own.
#include <dlfcn.h>
#include <png.h>

#include <cstdlib>

extern "C" void png_write_info(png_structp png, png_const_inforp info) {
  using WriteInfo = void (*)(png_structp, png_const_inforp);
  static const auto next = reinterpret_cast<WriteInfo>(dlsym(RTLD_NEXT, "png_write_info"));
  if (!next) std::abort();
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  next(png, info);
}
