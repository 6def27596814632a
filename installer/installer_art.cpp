#include "installer/installer_art.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/graphics/bmp.h"

namespace installer_art {

namespace {

struct Rgb {
  double r = 0, g = 0, b = 0;
};

Rgb Mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

bool Inside(double x, double y, double left, double top, double right, double bottom) {
  return x >= left && x < right && y >= top && y < bottom;
}

// The icon at a point of the unit square (0,0 top left).
Rgb IconAt(double x, double y) {
  const Rgb frame{40, 52, 96};
  const Rgb tray{70, 80, 120};
  const Rgb arrow{236, 128, 32};
  // The arrow: a shaft and a head, pointing down into the tray.
  const bool shaft = Inside(x, y, 0.42, 0.50, 0.58, 0.74);
  const double head = y - 0.70;  // the head's rows, widest at its top
  const bool arrowHead = head >= 0 && head < 0.16 && std::abs(x - 0.5) < (0.16 - head) * 1.25;
  if (shaft || arrowHead) return arrow;
  // The tray at the bottom.
  if (Inside(x, y, 0.10, 0.84, 0.90, 0.95)) return tray;
  if (Inside(x, y, 0.10, 0.74, 0.18, 0.95) || Inside(x, y, 0.82, 0.74, 0.90, 0.95)) return tray;
  // The framed landscape above it.
  if (!Inside(x, y, 0.06, 0.04, 0.94, 0.66)) return {146, 152, 175};
  if (!Inside(x, y, 0.12, 0.10, 0.88, 0.60)) return frame;
  const Rgb skyTop{96, 150, 224};
  const Rgb skyLow{200, 224, 248};
  const double sx = x - 0.66, sy = y - 0.24;
  if (sx * sx + sy * sy < 0.0081) return {252, 212, 64};
  const double hill1 = 0.46 - 0.10 * (1 - (x - 0.30) * (x - 0.30) * 9);
  const double hill2 = 0.52 - 0.06 * (1 - (x - 0.75) * (x - 0.75) * 12);
  if (y > hill2) return {44, 120, 52};
  if (y > hill1) return {76, 164, 72};
  return Mix(skyTop, skyLow, (y - 0.10) / 0.50);
}

// The printer at a point of the unit square; `disabled` greys it out.
Rgb PrinterAt(double x, double y) {
  const Rgb face{192, 192, 192};
  const Rgb body{96, 96, 104};
  const Rgb paper{255, 255, 255};
  const Rgb ink{40, 40, 40};
  // The sheet in the feed, behind the body.
  if (Inside(x, y, 0.28, 0.06, 0.72, 0.40)) return paper;
  // The body with its front slot and a green light.
  if (Inside(x, y, 0.06, 0.36, 0.94, 0.72)) {
    if (Inside(x, y, 0.72, 0.44, 0.84, 0.52)) return {64, 200, 80};
    if (Inside(x, y, 0.16, 0.60, 0.84, 0.64)) return {32, 32, 36};
    return body;
  }
  // The printed sheet coming out at the front, with lines of text.
  if (Inside(x, y, 0.22, 0.62, 0.78, 0.96)) {
    for (double line : {0.76, 0.84})
      if (Inside(x, y, 0.30, line, 0.70, line + 0.05)) return ink;
    return paper;
  }
  return face;
}

// Averages 4 x 4 samples of `art` over each pixel of a size x size image.
template <typename Art>
std::vector<Rgb> Render(int size, Art art) {
  std::vector<Rgb> out(size_t(size) * size_t(size));
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      Rgb sum;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          Rgb c = art((px + (sx + 0.5) / 4) / size, (py + (sy + 0.5) / 4) / size);
          sum.r += c.r;
          sum.g += c.g;
          sum.b += c.b;
        }
      }
      out[size_t(py) * size_t(size) + size_t(px)] = {sum.r / 16, sum.g / 16, sum.b / 16};
    }
  }
  return out;
}

std::uint8_t Byte(double v) {
  return std::uint8_t(std::clamp(v + 0.5, 0.0, 255.0));
}

void Put16(std::string& out, std::uint32_t v) {
  out.push_back(char(v & 255));
  out.push_back(char((v >> 8) & 255));
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// One icon image: an info header of twice the height, the bottom-up 24-bit colour rows and an
// AND mask of zeros (every pixel opaque).
std::string IconImage(int size) {
  const std::vector<Rgb> pixels = Render(size, IconAt);
  const size_t stride = (size_t(size) * 3 + 3) / 4 * 4;
  const size_t maskStride = (size_t(size) + 31) / 32 * 4;
  std::string out;
  Put32(out, 40);
  Put32(out, std::uint32_t(size));
  Put32(out, std::uint32_t(size * 2));
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, 0);
  Put32(out, std::uint32_t((stride + maskStride) * size_t(size)));
  for (int i = 0; i < 4; ++i) Put32(out, 0);
  for (int row = size - 1; row >= 0; --row) {
    std::string line;
    for (int x = 0; x < size; ++x) {
      const Rgb& c = pixels[size_t(row) * size_t(size) + size_t(x)];
      line.push_back(char(Byte(c.b)));
      line.push_back(char(Byte(c.g)));
      line.push_back(char(Byte(c.r)));
    }
    line.resize(stride, '\0');
    out += line;
  }
  out.append(maskStride * size_t(size), '\0');
  return out;
}

}  // namespace

std::string IconFile() {
  const std::string images[2] = {IconImage(kIconSize), IconImage(kSmallIconSize)};
  const int sizes[2] = {kIconSize, kSmallIconSize};
  std::string out;
  Put16(out, 0);
  Put16(out, 1);  // an icon
  Put16(out, 2);
  std::uint32_t offset = 6 + 16 * 2;
  for (int i = 0; i < 2; ++i) {
    out.push_back(char(sizes[i]));
    out.push_back(char(sizes[i]));
    out.push_back(0);  // no palette
    out.push_back(0);
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, std::uint32_t(images[i].size()));
    Put32(out, offset);
    offset += std::uint32_t(images[i].size());
  }
  for (const std::string& image : images) out += image;
  return out;
}

std::string PrintGlyphFile() {
  const std::vector<Rgb> printer = Render(kGlyphSize, PrinterAt);
  platform::PixelImage image;
  image.width = kGlyphSize * 2;
  image.height = kGlyphSize;
  image.pixels.resize(size_t(image.width) * size_t(image.height));
  for (int y = 0; y < kGlyphSize; ++y) {
    for (int x = 0; x < kGlyphSize; ++x) {
      const Rgb& c = printer[size_t(y) * kGlyphSize + size_t(x)];
      // Disabled: the grey of the same picture, lifted towards the button face.
      const double grey = (c.r * 30 + c.g * 59 + c.b * 11) / 100;
      const Rgb off = Mix({grey, grey, grey}, {192, 192, 192}, 0.55);
      auto pack = [](const Rgb& p) {
        return (std::uint32_t(Byte(p.r)) << 16) | (std::uint32_t(Byte(p.g)) << 8) |
               std::uint32_t(Byte(p.b));
      };
      image.pixels[size_t(y) * size_t(image.width) + size_t(x)] = pack(c);
      image.pixels[size_t(y) * size_t(image.width) + size_t(x + kGlyphSize)] = pack(off);
    }
  }
  return platform::EncodeBmp24(image);
}

}  // namespace installer_art
