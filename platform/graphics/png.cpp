/*
 * Encodes a PixelImage as PNG in memory with libpng and only then passes the finished bytes to
 * ReplaceFileAtomically, so a failed encoding leaves the target path untouched. The write callback
 * finds the sink through libpng's io pointer. Errors during encoding, a failed append among them,
 * come back by longjmp to the setjmp in WritePng, which destroys the write structs and returns
 * false.
 */
#include "platform/graphics/png.h"

#include <png.h>

#include <csetjmp>
#include <vector>

#include "platform/base/files.h"

namespace platform {

namespace {

struct PngSink {
  std::string bytes;
};

void WriteToSink(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    sink->bytes.append(reinterpret_cast<const char*>(data), length);
  } catch (...) {
    failed = true;  // no exception may leave a libpng callback
  }
  // png_error does not return but jumps out, so it is called after the handler has ended; a jump
  // from inside the catch block would skip the end of the exception's handling.
  if (failed) png_error(png, "out of memory");
}

void FlushSink(png_structp) {}

}  // namespace

bool WritePng(const std::string& linuxPath, const PixelImage& image) {
  if (image.width <= 0 || image.height <= 0) return false;
  PngSink sink;
  std::vector<png_byte> row(size_t(image.width) * 3);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // libpng reports errors by longjmp; nothing with a destructor is created between here and
  // the end of the encoding.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &sink, WriteToSink, FlushSink);
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    const std::uint32_t* src = &image.pixels[size_t(y) * size_t(image.width)];
    for (int x = 0; x < image.width; ++x) {
      // The casts keep the low byte of each shift: 0x00123456 is stored as 0x12, 0x34, 0x56.
      row[size_t(x) * 3 + 0] = png_byte(src[x] >> 16);
      row[size_t(x) * 3 + 1] = png_byte(src[x] >> 8);
      row[size_t(x) * 3 + 2] = png_byte(src[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return ReplaceFileAtomically(linuxPath, sink.bytes);
}

}  // namespace platform
