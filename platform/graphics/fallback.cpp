#include "platform/graphics/fallback.h"

#include <string_view>

#include "platform/graphics/bmp.h"

namespace platform {

namespace {

constexpr std::uint32_t kInk = 0x000000;
constexpr std::uint32_t kPaper = 0xFFFFFF;

// Letters 7 rows high, as wide as their rows; '#' is ink.
struct Glyph {
  char letter;
  std::string_view rows[7];
};

constexpr Glyph kFont[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'I', {"###", ".#.", ".#.", ".#.", ".#.", ".#.", "###"}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'!', {"#", "#", "#", "#", "#", ".", "#"}},
};

constexpr int kScale = 3;      // each font pixel is a 3 x 3 block
constexpr int kLetterGap = 1;  // font pixels between letters
constexpr int kLineGap = 7;    // picture pixels between the two words

const Glyph* Find(char letter) {
  for (const Glyph& g : kFont) {
    if (g.letter == letter) return &g;
  }
  return nullptr;
}

// Width of a word in font pixels.
int WordWidth(std::string_view word) {
  int width = 0;
  for (char c : word) width += int(Find(c)->rows[0].size()) + kLetterGap;
  return width - kLetterGap;
}

// Draws `word` centred across the picture with its top at row `top`.
void DrawWord(PixelImage& img, std::string_view word, int top) {
  int left = (img.width - WordWidth(word) * kScale) / 2;
  for (char c : word) {
    const Glyph& g = *Find(c);
    const int cols = int(g.rows[0].size());
    for (int gy = 0; gy < 7; ++gy) {
      for (int gx = 0; gx < cols; ++gx) {
        if (g.rows[gy][size_t(gx)] != '#') continue;
        for (int dy = 0; dy < kScale; ++dy) {
          for (int dx = 0; dx < kScale; ++dx) {
            const int x = left + gx * kScale + dx;
            const int y = top + gy * kScale + dy;
            img.pixels[size_t(y) * size_t(img.width) + size_t(x)] = kInk;
          }
        }
      }
    }
    left += (cols + kLetterGap) * kScale;
  }
}

PixelImage Draw() {
  PixelImage img;
  img.width = kFallbackWidth;
  img.height = kFallbackHeight;
  img.pixels.assign(size_t(img.width) * size_t(img.height), kPaper);
  const int lineHeight = 7 * kScale;
  const int top = (img.height - 2 * lineHeight - kLineGap) / 2;
  DrawWord(img, "BAD", top);
  DrawWord(img, "PIC!", top + lineHeight + kLineGap);
  return img;
}

}  // namespace

const std::shared_ptr<const PixelImage>& FallbackPixels() {
  // A constant, built once; nothing ever changes it.
  static const std::shared_ptr<const PixelImage> pixels =
      std::make_shared<const PixelImage>(Draw());
  return pixels;
}

std::string FallbackBitmapFile() {
  return EncodeBmp24(*FallbackPixels());
}

}  // namespace platform
