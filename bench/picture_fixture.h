// Pictures for the benchmarks: a photograph-sized JPEG made in memory, and libjpeg-turbo's own
// decoding of it, the floor that our picture loading is measured against.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "tests/unit/jpeg_writer.h"

namespace bench {

inline constexpr int kWidth = 4000;
inline constexpr int kHeight = 3000;

// Smooth gradients with a little noise on top, so the file is not trivially compressible.
inline std::string MakeJpeg(int width = kWidth, int height = kHeight) {
  std::uint32_t noise = 12345;
  return EncodeJpeg(width, height, 3, 90, [&](int y, unsigned char* row) {  // YCbCr 4:2:0
    for (int x = 0; x < width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const int n = int(noise >> 28) - 8;
      auto clamp = [](int v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v); };
      row[3 * x] = clamp(x * 255 / width + n);
      row[3 * x + 1] = clamp(y * 255 / height + n);
      row[3 * x + 2] = clamp(((x + y) / 7) % 256 + n);
    }
  });
}

// libjpeg-turbo alone, with its default settings, into `out`, at `scale`/8.
inline void BareDecode(const std::string& bytes, std::uint32_t* out, int scale = 8) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_EXT_BGRX;
  cinfo.scale_num = unsigned(scale);
  cinfo.scale_denom = 8;
  jpeg_start_decompress(&cinfo);
  JSAMPROW rows[16];
  while (cinfo.output_scanline < cinfo.output_height) {
    const JDIMENSION first = cinfo.output_scanline;
    const JDIMENSION count = std::min<JDIMENSION>(16, cinfo.output_height - first);
    for (JDIMENSION i = 0; i < count; ++i)
      rows[i] = reinterpret_cast<JSAMPROW>(out + std::size_t(first + i) * cinfo.output_width);
    jpeg_read_scanlines(&cinfo, rows, count);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

// Memory newly taken for one picture, as a plain program takes it: what the kernel charges for
// fresh memory is part of the floor.
inline std::unique_ptr<std::uint32_t[]> FreshPixels(std::size_t count) {
  return std::unique_ptr<std::uint32_t[]>(new std::uint32_t[count]);
}

}  // namespace bench
