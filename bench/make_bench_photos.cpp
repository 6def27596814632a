// Photographs for the benchmarks that run the programs: gradients under fine noise, as the
// Google benchmarks' picture (bench/picture_fixture.h), so that they are no easier to decode than
// a camera's; each file with noise of its own.
//
//    make_bench_photos <folder> <count> <width> <height> [bmp]
//
// writes photo1.jpg ... photo<count>.jpg (4:2:0, quality 90), and with "bmp" photo1.bmp ... as
// well: the same pixels as plain 24-bit bitmaps.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/files.h"
#include "platform/graphics/bmp.h"
// After our headers: jpeglib.h defines TRUE and FALSE as macros.
#include "bench/picture_fixture.h"

namespace {

unsigned char Clamp(int v) {
  return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The fixture's picture with the noise started from `seed`: row y into `row` as RGB.
void Row(int width, int height, int y, std::uint32_t& noise, unsigned char* row) {
  for (int x = 0; x < width; ++x) {
    noise = noise * 1664525u + 1013904223u;
    const int n = int(noise >> 28) - 8;
    row[3 * x] = Clamp(x * 255 / width + n);
    row[3 * x + 1] = Clamp(y * 255 / height + n);
    row[3 * x + 2] = Clamp(((x + y) / 7) % 256 + n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && !(argc == 6 && std::string(argv[5]) == "bmp")) {
    std::fprintf(stderr, "usage: make_bench_photos <folder> <count> <width> <height> [bmp]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const int count = std::atoi(argv[2]), width = std::atoi(argv[3]), height = std::atoi(argv[4]);
  if (count < 1 || width < 1 || height < 1 || width > 16384 || height > 16384) return 2;
  if (!platform::MakeDirectories(folder)) return 1;
  for (int i = 1; i <= count; ++i) {
    const std::string stem = platform::JoinPath(folder, "photo" + std::to_string(i));
    std::uint32_t noise = 12345u * std::uint32_t(i);
    const std::string jpeg = EncodeJpeg(width, height, 3, 90, [&](int y, unsigned char* row) {
      Row(width, height, y, noise, row);
    });
    if (!platform::ReplaceFileAtomically(stem + ".jpg", jpeg)) return 1;
    std::printf("%s.jpg: %dx%d, %zu bytes\n", stem.c_str(), width, height, jpeg.size());
    if (argc != 6) continue;
    platform::PixelImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t(width) * std::size_t(height));
    noise = 12345u * std::uint32_t(i);
    std::string rgb(std::size_t(width) * 3, '\0');
    for (int y = 0; y < height; ++y) {
      Row(width, height, y, noise, reinterpret_cast<unsigned char*>(rgb.data()));
      for (int x = 0; x < width; ++x) {
        const auto* p = reinterpret_cast<const unsigned char*>(rgb.data()) + 3 * x;
        image.pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
            std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
      }
    }
    if (!platform::ReplaceFileAtomically(stem + ".bmp", platform::EncodeBmp24(image))) return 1;
    std::printf("%s.bmp: %dx%d\n", stem.c_str(), width, height);
  }
  return 0;
}
