#include "platform/graphics/bmp.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/graphics/budget.h"
#include "platform/graphics/shrink.h"

namespace platform {

namespace {

using std::int64_t;
using std::uint32_t;
using std::uint64_t;
using std::uint8_t;

// Size of BITMAPFILEHEADER; the DIB header follows it.
constexpr size_t kFileHeaderBytes = 14;

std::nullopt_t Refuse(std::string* why, std::string reason) {
  if (why) *why = std::move(reason);
  return std::nullopt;
}

bool Fail(std::string* why, std::string reason) {
  Refuse(why, std::move(reason));
  return false;
}

// Little-endian reads; callers check the bounds first.
uint32_t U8(std::string_view b, size_t at) {
  return uint8_t(b[at]);
}
uint32_t U16(std::string_view b, size_t at) {
  return U8(b, at) | U8(b, at + 1) << 8;
}
uint32_t U32(std::string_view b, size_t at) {
  return U16(b, at) | U16(b, at + 2) << 16;
}
int64_t I32(std::string_view b, size_t at) {
  return int64_t(std::int32_t(U32(b, at)));
}

// True when [at, at + n) lies inside b, without overflowing.
bool Has(std::string_view b, uint64_t at, uint64_t n) {
  return at <= b.size() && n <= b.size() - at;
}

std::uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) {
  return r << 16 | g << 8 | b;
}

enum class Coding { kRgb, kRle8, kRle4, kRle24, kBitFields };

// One colour channel of a bit-field pixel: a contiguous mask scaled to 0..255.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;  // the largest value the field holds; 0 when the mask is empty

  uint32_t Scale(uint32_t pixel) const {
    if (max == 0) return 0;
    uint32_t v = (pixel & mask) >> shift;
    if (max == 255) return v;
    return uint32_t((uint64_t(v) * 255 + max / 2) / max);
  }
};

bool MakeChannel(uint32_t mask, Channel& c) {
  c = Channel{};
  if (mask == 0) return true;
  c.mask = mask;
  c.shift = std::countr_zero(mask);
  uint32_t field = mask >> c.shift;
  if (field & (field + 1)) return false;  // holes in the mask
  c.max = field;
  return true;
}

// What the DIB header says, checked for sense.
struct Dib {
  int64_t width = 0;
  int64_t height = 0;  // rows of the picture (an icon's AND mask not counted), > 0
  bool topDown = false;
  int bpp = 0;
  Coding coding = Coding::kRgb;
  uint32_t masks[4] = {};   // red, green, blue, alpha
  size_t paletteStart = 0;  // just after the header and any masks that follow it
  size_t paletteEntryBytes = 4;
  uint64_t declaredColors = 0;  // palette entries the header says are stored
  int reduction = 1;            // every reduction-th row and column is kept (picture budget)
};

// The pixels of a picture of the DIB's size at its reduced scale: black, or left as they come
// for a decoder that writes every one.
void StartPixels(const Dib& d, PixelImage& out, bool black) {
  out.width = int(ReducedSide(d.width, d.reduction));
  out.height = int(ReducedSide(d.height, d.reduction));
  out.fullWidth = d.reduction > 1 ? int(d.width) : 0;
  out.fullHeight = d.reduction > 1 ? int(d.height) : 0;
  if (black)
    out.pixels.assign(size_t(out.width) * size_t(out.height), 0);
  else
    out.pixels.resize(size_t(out.width) * size_t(out.height));
}

// Parses the DIB header at `at`. Icons double the height (colour rows, then the mask rows)
// and do not always fill in the planes.
bool ParseDib(std::string_view b, size_t at, bool icon, Dib& d, std::string* why) {
  if (!Has(b, at, 4)) return Fail(why, "file too short for a bitmap header");
  const uint32_t headerBytes = U32(b, at);
  uint32_t planes = 1;
  uint32_t compression = 0;
  uint64_t colorsUsed = 0;
  bool os2 = false;
  if (headerBytes == 12) {  // OS/2 1.x: 16-bit unsigned sizes, 3-byte palette entries
    if (!Has(b, at, 12)) return Fail(why, "bitmap header is truncated");
    d.width = U16(b, at + 4);
    d.height = U16(b, at + 6);
    planes = U16(b, at + 8);
    d.bpp = int(U16(b, at + 10));
    d.paletteEntryBytes = 3;
  } else if ((headerBytes >= 16 && headerBytes <= 64) || headerBytes == 108 || headerBytes == 124) {
    if (!Has(b, at, headerBytes)) return Fail(why, "bitmap header is truncated");
    // OS/2 2.x headers may stop after any field; what is missing reads as zero. Their
    // compression numbers 3 and 4 mean Huffman and RLE24, not bit fields and JPEG.
    os2 = headerBytes != 40 && headerBytes != 52 && headerBytes != 56 && headerBytes != 108 &&
          headerBytes != 124;
    char header[64] = {};
    std::memcpy(header, b.data() + at, std::min<size_t>(headerBytes, sizeof header));
    const std::string_view h(header, sizeof header);
    d.width = I32(h, 4);
    d.height = I32(h, 8);
    planes = U16(h, 12);
    d.bpp = int(U16(h, 14));
    compression = U32(h, 16);
    colorsUsed = U32(h, 32);
    if (!os2 && headerBytes >= 52) {
      for (int i = 0; i < 3; ++i) d.masks[i] = U32(h, 40 + 4 * size_t(i));
      if (headerBytes >= 56) d.masks[3] = U32(h, 52);
    }
  } else {
    return Fail(why, "unknown bitmap header size " + std::to_string(headerBytes));
  }
  d.paletteStart = at + headerBytes;

  switch (compression) {
    case 0:
      d.coding = Coding::kRgb;
      break;
    case 1:
      d.coding = Coding::kRle8;
      break;
    case 2:
      d.coding = Coding::kRle4;
      break;
    case 3:
      if (os2) return Fail(why, "Huffman-coded bitmaps are not supported");
      d.coding = Coding::kBitFields;
      break;
    case 4:
      if (!os2) return Fail(why, "bitmaps holding JPEG data are not supported");
      d.coding = Coding::kRle24;
      break;
    case 5:
      return Fail(why, "bitmaps holding PNG data are not supported");
    case 6:
      d.coding = Coding::kBitFields;  // with an alpha mask
      break;
    default:
      return Fail(why, "unknown bitmap compression " + std::to_string(compression));
  }
  if (d.coding == Coding::kBitFields && headerBytes == 40) {
    // Masks after a plain info header: red, green, blue, and alpha for BI_ALPHABITFIELDS.
    const size_t maskBytes = compression == 6 ? 16 : 12;
    if (!Has(b, d.paletteStart, maskBytes)) return Fail(why, "bit field masks are truncated");
    for (size_t i = 0; i < maskBytes / 4; ++i) d.masks[i] = U32(b, d.paletteStart + 4 * i);
    d.paletteStart += maskBytes;
  }

  if (!icon && planes != 1) return Fail(why, "bad plane count " + std::to_string(planes));
  switch (d.bpp) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    case 64:
      return Fail(why, "64-bit pixels are not supported");
    default:
      return Fail(why, "bad bits per pixel " + std::to_string(d.bpp));
  }
  const bool fits = (d.coding == Coding::kRgb) || (d.coding == Coding::kRle8 && d.bpp == 8) ||
                    (d.coding == Coding::kRle4 && d.bpp == 4) ||
                    (d.coding == Coding::kRle24 && d.bpp == 24) ||
                    (d.coding == Coding::kBitFields && (d.bpp == 16 || d.bpp == 32));
  if (!fits) return Fail(why, "compression does not fit the bits per pixel");

  if (d.width <= 0) return Fail(why, "bad bitmap width " + std::to_string(d.width));
  if (d.height < 0) {
    d.topDown = true;
    d.height = -d.height;
  }
  if (icon) d.height /= 2;
  if (d.height == 0) return Fail(why, "bitmap has no rows");
  if (d.topDown && d.coding != Coding::kRgb && d.coding != Coding::kBitFields)
    return Fail(why, "a compressed bitmap cannot be top-down");
  // Icons are small and their masks follow their pixels: they are decoded whole or not at all.
  d.reduction =
      icon ? (WithinBudget(d.width, d.height) ? 1 : 0) : BitmapReduction(d.width, d.height);
  if (d.reduction == 0) {
    return Fail(why, "bitmap size " + std::to_string(d.width) + " x " + std::to_string(d.height) +
                         " is over the picture budget");
  }

  if (d.bpp <= 8) {
    d.declaredColors = colorsUsed != 0 ? colorsUsed : uint64_t(1) << d.bpp;
  } else {
    d.declaredColors = colorsUsed;  // an optimisation hint; stored but never indexed
  }
  return true;
}

// How the pixels of an uncompressed or bit-field row become ours: 16- and 32-bit pixels through
// masks (red, green, blue, alpha), the others through the palette. When the pixels carry alpha
// (a bit-field alpha mask, or with rawAlpha the top byte of 32-bit BI_RGB pixels, which only
// icons use for alpha) it is left in the top byte of each pixel.
class RowPixels {
 public:
  // False, with the reason, for a mask with holes.
  bool Set(const Dib& d, const std::array<uint32_t, 256>& palette, bool rawAlpha,
           std::size_t pixelCount, std::string* why) {
    bpp_ = d.bpp;
    palette_ = &palette;
    if (d.coding == Coding::kBitFields) {
      const uint32_t usable = d.bpp == 16 ? 0xFFFFu : 0xFFFFFFFFu;
      for (int i = 0; i < 4; ++i) {
        if (!MakeChannel(d.masks[i] & usable, channel_[i]))
          return Fail(why, "bit field mask is not contiguous");
      }
    } else if (d.bpp == 16) {
      MakeChannel(0x7C00, channel_[0]);
      MakeChannel(0x03E0, channel_[1]);
      MakeChannel(0x001F, channel_[2]);
    } else if (d.bpp == 32) {
      MakeChannel(0x00FF0000, channel_[0]);
      MakeChannel(0x0000FF00, channel_[1]);
      MakeChannel(0x000000FF, channel_[2]);
      if (rawAlpha) MakeChannel(0xFF000000, channel_[3]);
    }
    // Large 16-bit pictures look every pixel value up instead of scaling it.
    if (d.bpp == 16 && pixelCount > 65536) {
      table_.resize(65536);
      for (uint32_t v = 0; v < 65536; ++v) table_[v] = Masked(v);
    }
    return true;
  }
  bool Alpha() const { return channel_[3].max != 0; }

  // `count` pixels of the row that starts at `row` (the file's bytes), from pixel `first`, every
  // `step`-th, into `out`. The caller has checked that the row's bytes are there.
  void Convert(const char* row, std::size_t first, std::size_t count, std::size_t step,
               uint32_t* out) const {
    const auto* b = reinterpret_cast<const unsigned char*>(row);
    switch (bpp_) {
      case 1:
      case 2:
      case 4:
      case 8: {
        const std::size_t bpp = std::size_t(bpp_);
        const uint32_t valueMask = (1u << bpp) - 1;
        for (std::size_t i = 0; i < count; ++i) {
          const std::size_t bit = (first + i * step) * bpp;
          const uint32_t index = (b[bit / 8] >> (8 - bpp - bit % 8)) & valueMask;
          out[i] = (*palette_)[index];
        }
        break;
      }
      case 16:
        for (std::size_t i = 0; i < count; ++i) {
          const unsigned char* p = b + 2 * (first + i * step);
          const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
          out[i] = table_.empty() ? Masked(v) : table_[v];
        }
        break;
      case 24:
        for (std::size_t i = 0; i < count; ++i) {
          const unsigned char* p = b + 3 * (first + i * step);
          out[i] = Rgb(p[2], p[1], p[0]);
        }
        break;
      case 32:
        for (std::size_t i = 0; i < count; ++i) {
          const unsigned char* p = b + 4 * (first + i * step);
          out[i] = Masked(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                          uint32_t(p[3]) << 24);
        }
        break;
    }
  }

 private:
  uint32_t Masked(uint32_t p) const {
    return channel_[3].Scale(p) << 24 | channel_[0].Scale(p) << 16 | channel_[1].Scale(p) << 8 |
           channel_[2].Scale(p);
  }
  int bpp_ = 0;
  const std::array<uint32_t, 256>* palette_ = nullptr;
  Channel channel_[4];
  std::vector<uint32_t> table_;
};

// The bytes of one row of an uncompressed or bit-field bitmap, its padding included, and those
// the last row needs (its padding may be missing; its pixels may not).
uint64_t RowStride(const Dib& d) {
  return (uint64_t(d.width) * uint64_t(d.bpp) + 31) / 32 * 4;
}
uint64_t PixelBytesNeeded(const Dib& d) {
  return RowStride(d) * uint64_t(d.height - 1) + (uint64_t(d.width) * uint64_t(d.bpp) + 7) / 8;
}

// Decodes the pixels of an uncompressed or bit-field bitmap starting at `at`, every
// d.reduction-th row and column. Alpha that the pixels carry is left in the top byte of each
// pixel, and `alpha` set.
bool DecodeRows(std::string_view b, size_t at, const Dib& d, const std::array<uint32_t, 256>& pal,
                bool rawAlpha, PixelImage& out, size_t& end, bool& alpha, std::string* why) {
  const uint64_t stride = RowStride(d);
  if (!Has(b, at, PixelBytesNeeded(d))) return Fail(why, "pixel data is truncated");
  end = size_t(std::min<uint64_t>(at + stride * uint64_t(d.height), b.size()));
  RowPixels convert;
  const size_t k = size_t(d.reduction);
  const size_t w = size_t(ReducedSide(d.width, d.reduction));  // pixels kept of each row
  if (!convert.Set(d, pal, rawAlpha, w * size_t(ReducedSide(d.height, d.reduction)), why))
    return false;
  alpha = convert.Alpha();
  StartPixels(d, out, false);
  // Row y of the picture (top down) is file row r; only every k-th of each is read.
  for (int64_t y = 0; y < d.height; y += int64_t(k)) {
    const int64_t r = d.topDown ? y : d.height - 1 - y;
    convert.Convert(b.data() + at + size_t(stride) * size_t(r), 0, w, k,
                    &out.pixels[size_t(y) / k * w]);
  }
  return true;
}

// Resolves alpha kept in the top bytes: the picture blended over black, the display's ground.
// Pictures whose alpha is zero everywhere were written by programs that leave it unset, so they
// are shown opaque. Returns whether any pixel had alpha.
bool BlendOverBlack(PixelImage& img) {
  bool any = false;
  for (uint32_t p : img.pixels) any |= (p >> 24) != 0;
  for (uint32_t& p : img.pixels) {
    if (!any) {
      p &= 0x00FFFFFF;
      continue;
    }
    const uint32_t a = p >> 24;
    auto over = [a](uint32_t c) { return (c * a + 127) / 255; };
    p = Rgb(over(p >> 16 & 255), over(p >> 8 & 255), over(p & 255));
  }
  return any;
}

// Decodes RLE8, RLE4 or RLE24 data starting at `at`. Pixels the data never sets (skipped by a
// delta, an early end of line or of the bitmap, or data that ends without an end-of-bitmap
// code) stay black. A run that reaches past the end of its row is cut there, as common writers
// pad odd rows with a run past the row's end and other readers cut it; a run above the last
// row ends the bitmap.
void DecodeRle(std::string_view b, size_t at, const Dib& d, const std::array<uint32_t, 256>& pal,
               PixelImage& out) {
  StartPixels(d, out, true);
  const int64_t w = d.width;
  const int64_t h = d.height;
  const int64_t k = d.reduction;
  int64_t x = 0;
  int64_t row = 0;  // counted from the bottom
  // Where pixel x of the current row goes, when that row and column are kept; else nullptr.
  uint32_t* line = nullptr;
  auto startRow = [&]() {
    const int64_t y = h - 1 - row;  // top down
    line = y % k == 0 ? &out.pixels[size_t(y / k) * size_t(out.width)] : nullptr;
  };
  // The pixels of a run of `count` that lie in the row; the rest is cut off.
  auto inRow = [&](uint32_t count) { return uint32_t(std::clamp<int64_t>(w - x, 0, count)); };
  auto put = [&](int64_t at, uint32_t colour) {
    if (line && at % k == 0) line[at / k] = colour;
  };
  const size_t n = b.size();
  size_t p = at;
  while (p + 2 <= n) {
    const uint32_t count = U8(b, p);
    const uint32_t second = U8(b, p + 1);
    p += 2;
    if (count > 0) {  // a run of one value (RLE4: two alternating values)
      if (row >= h) break;
      startRow();
      const uint32_t kept = inRow(count);
      if (d.coding == Coding::kRle24) {
        if (p + 2 > n) break;
        const uint32_t colour = Rgb(U8(b, p + 1), U8(b, p), second);
        p += 2;
        for (uint32_t i = 0; i < kept; ++i) put(x + i, colour);
      } else if (d.coding == Coding::kRle8) {
        for (uint32_t i = 0; i < kept; ++i) put(x + i, pal[second]);
      } else {
        for (uint32_t i = 0; i < kept; ++i) put(x + i, pal[(i & 1) ? second & 15 : second >> 4]);
      }
      x += kept;
    } else if (second == 0) {  // end of line
      x = 0;
      ++row;
    } else if (second == 1) {  // end of bitmap
      break;
    } else if (second == 2) {  // delta: move right and up
      if (p + 2 > n) break;
      x += U8(b, p);
      row += U8(b, p + 1);
      p += 2;
    } else {  // `second` literal values, padded to a 16-bit boundary
      const uint32_t values = second;
      const size_t bytes = d.coding == Coding::kRle8   ? values
                           : d.coding == Coding::kRle4 ? (values + 1) / 2
                                                       : values * 3;
      if (p + bytes > n) break;
      if (row >= h) break;
      startRow();
      const uint32_t kept = inRow(values);
      for (uint32_t i = 0; i < kept; ++i) {
        if (d.coding == Coding::kRle8) {
          put(x + i, pal[U8(b, p + i)]);
        } else if (d.coding == Coding::kRle4) {
          const uint32_t byte = U8(b, p + i / 2);
          put(x + i, pal[(i & 1) ? byte & 15 : byte >> 4]);
        } else {
          const size_t s = p + 3 * size_t(i);
          put(x + i, Rgb(U8(b, s + 2), U8(b, s + 1), U8(b, s)));
        }
      }
      x += kept;
      p = std::min(p + bytes + (bytes & 1), n);
    }
  }
}

struct DibPicture {
  PixelImage image;
  size_t pixelEnd = 0;  // just past the colour pixels (an icon's AND mask follows)
  bool alpha = false;   // alpha waits in the top byte of each pixel
  bool topDown = false;
};

// The palette of the DIB `d` (entries past what is stored stay black) and where its pixels
// start, in a file of `fileSize` bytes of which `b` holds the first (at least up to the end of
// the palette, where the file is that long). `pixelOffset` is the file header's offset to the
// pixels, when there is a file header; it is checked and, when it cannot be right, replaced by
// the end of the palette.
bool PaletteAndPixels(std::string_view b, uint64_t fileSize, const Dib& d,
                      std::optional<uint64_t> pixelOffset, std::array<uint32_t, 256>& pal,
                      uint64_t& pixels, std::string* why) {
  const uint64_t paletteBytes = d.declaredColors * d.paletteEntryBytes;
  pixels = uint64_t(d.paletteStart) + paletteBytes;
  uint64_t colors = std::min<uint64_t>(d.declaredColors, 256);
  if (pixelOffset && *pixelOffset >= d.paletteStart && *pixelOffset < fileSize) {
    pixels = *pixelOffset;
    // Some writers store fewer palette entries than they declare (OS/2 1.x files have no count
    // at all); the pixels start where the file header says.
    colors = std::min<uint64_t>(colors, (pixels - d.paletteStart) / d.paletteEntryBytes);
  }
  if (d.bpp > 8) colors = 0;
  if (!Has(b, d.paletteStart, colors * d.paletteEntryBytes))
    return Fail(why, "palette is truncated");
  if (pixels >= fileSize) return Fail(why, "no pixel data");
  pal.fill(0);
  for (size_t i = 0; i < colors; ++i) {
    const size_t e = d.paletteStart + i * d.paletteEntryBytes;
    pal[i] = Rgb(U8(b, e + 2), U8(b, e + 1), U8(b, e));
  }
  return true;
}

// Decodes a DIB whose header starts at `at`, with the file header's `pixelOffset` when there is
// one (PaletteAndPixels).
std::optional<DibPicture> DecodeDib(std::string_view b, size_t at,
                                    std::optional<uint64_t> pixelOffset, bool icon,
                                    std::string* why) {
  Dib d;
  if (!ParseDib(b, at, icon, d, why)) return std::nullopt;
  std::array<uint32_t, 256> pal{};
  uint64_t pixels = 0;
  if (!PaletteAndPixels(b, b.size(), d, pixelOffset, pal, pixels, why)) return std::nullopt;

  DibPicture pic;
  pic.topDown = d.topDown;
  if (d.coding == Coding::kRgb || d.coding == Coding::kBitFields) {
    if (!DecodeRows(b, size_t(pixels), d, pal, icon, pic.image, pic.pixelEnd, pic.alpha, why))
      return std::nullopt;
  } else {
    DecodeRle(b, size_t(pixels), d, pal, pic.image);
    pic.pixelEnd = b.size();
  }
  return pic;
}

// --- Icons ---

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool IsPng(std::string_view b) {
  return b.size() >= 8 && std::memcmp(b.data(), kPngSignature, 8) == 0;
}

// A PNG image of an icon, blended over black. libpng's simplified interface reports errors by
// its return value; nothing of ours runs inside libpng.
std::optional<PixelImage> DecodePngEntry(std::string_view b, std::string* why) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, b.data(), b.size()))
    return Refuse(why, std::string("icon PNG image: ") + png.message);
  if (!WithinBudget(png.width, png.height)) {
    png_image_free(&png);
    return Refuse(why, "icon PNG image is over the picture budget");
  }
  png.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> rgba;
  try {
    rgba.resize(PNG_IMAGE_SIZE(png));
  } catch (const std::bad_alloc&) {
    png_image_free(&png);
    throw;
  }
  if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) {
    std::string reason = std::string("icon PNG image: ") + png.message;
    png_image_free(&png);
    return Refuse(why, reason);
  }
  PixelImage out;
  out.width = int(png.width);
  out.height = int(png.height);
  out.pixels.resize(size_t(out.width) * size_t(out.height));
  for (size_t i = 0; i < out.pixels.size(); ++i) {
    const png_byte* s = &rgba[i * 4];
    const uint32_t a = s[3];
    auto over = [a](uint32_t c) { return (c * a + 127) / 255; };
    out.pixels[i] = Rgb(over(s[0]), over(s[1]), over(s[2]));
  }
  return out;
}

// Shows an icon bitmap over black: a 32-bit image with any alpha is blended by its alpha,
// otherwise the AND mask (1 = transparent) blacks out its pixels. A missing mask is opaque.
void ApplyIconTransparency(std::string_view b, DibPicture& pic) {
  if (pic.alpha && BlendOverBlack(pic.image)) return;
  PixelImage& img = pic.image;
  const size_t w = size_t(img.width);
  const size_t h = size_t(img.height);
  const size_t stride = (w + 31) / 32 * 4;
  if (!Has(b, pic.pixelEnd, stride * h)) return;
  for (size_t r = 0; r < h; ++r) {
    const size_t src = pic.pixelEnd + stride * r;
    uint32_t* dst = &img.pixels[(pic.topDown ? r : h - 1 - r) * w];
    for (size_t x = 0; x < w; ++x) {
      if ((U8(b, src + x / 8) >> (7 - x % 8)) & 1) dst[x] = 0;
    }
  }
}

struct IconEntry {
  std::string_view data;
  uint64_t area = 0;
  uint32_t bpp = 0;
};

std::optional<PixelImage> DecodeBmpFile(std::string_view bytes, std::string* why) {
  size_t file = 0;
  // An OS/2 bitmap array holds whole bitmap files, each after a 14-byte array header; the
  // first one is shown. Its offsets count from the start of the array.
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'A') file = 14;
  if (!Has(bytes, file, kFileHeaderBytes) || bytes[file] != 'B' || bytes[file + 1] != 'M')
    return Refuse(why, "not a Windows bitmap file");
  // The file size in the header is often wrong and is not needed.
  const uint64_t pixelOffset = U32(bytes, file + 10);
  auto pic = DecodeDib(bytes, file + kFileHeaderBytes, pixelOffset, false, why);
  if (!pic) return std::nullopt;
  if (pic->alpha) BlendOverBlack(pic->image);
  return std::move(pic->image);
}

std::optional<PixelImage> DecodeIcoFile(std::string_view bytes, std::string* why) {
  if (!Has(bytes, 0, 6) || U16(bytes, 0) != 0 || (U16(bytes, 2) != 1 && U16(bytes, 2) != 2))
    return Refuse(why, "not an icon file");
  const size_t count = U16(bytes, 4);
  if (count == 0) return Refuse(why, "icon file holds no images");
  std::optional<IconEntry> best;
  for (size_t i = 0; i < count; ++i) {
    const size_t e = 6 + 16 * i;
    if (!Has(bytes, e, 16)) break;
    const uint64_t size = U32(bytes, e + 8);
    const uint64_t offset = U32(bytes, e + 12);
    if (offset >= bytes.size()) continue;
    IconEntry entry;
    entry.data = bytes.substr(size_t(offset), size_t(std::min<uint64_t>(size, bytes.size())));
    // Rank by the image's own header where it can be read: the directory's sizes stop at 256
    // and its depth is often zero.
    const std::string_view d = entry.data;
    uint64_t width = U8(bytes, e) ? U8(bytes, e) : 256;
    uint64_t height = U8(bytes, e + 1) ? U8(bytes, e + 1) : 256;
    entry.bpp = U16(bytes, e + 6);
    if (IsPng(d) && d.size() >= 26) {
      width = uint64_t(U8(d, 16)) << 24 | U8(d, 17) << 16 | U8(d, 18) << 8 | U8(d, 19);
      height = uint64_t(U8(d, 20)) << 24 | U8(d, 21) << 16 | U8(d, 22) << 8 | U8(d, 23);
      if (entry.bpp == 0) entry.bpp = 32;
    } else if (Has(d, 0, 16) && U32(d, 0) == 12) {
      width = U16(d, 4);
      height = U16(d, 6) / 2;
      entry.bpp = U16(d, 10);
    } else if (Has(d, 0, 16) && U32(d, 0) >= 16) {
      width = uint64_t(std::max<int64_t>(I32(d, 4), 0));
      height = uint64_t(std::max<int64_t>(I32(d, 8), -I32(d, 8)) / 2);
      entry.bpp = U16(d, 14);
    }
    entry.area = width * height;
    if (!best || entry.area > best->area || (entry.area == best->area && entry.bpp > best->bpp))
      best = entry;
  }
  if (!best) return Refuse(why, "icon holds no readable image");
  if (IsPng(best->data)) return DecodePngEntry(best->data, why);
  auto pic = DecodeDib(best->data, 0, std::nullopt, true, why);
  if (!pic) return std::nullopt;
  ApplyIconTransparency(best->data, *pic);
  return std::move(pic->image);
}

// The headers and the palette of a bitmap file lie within its first bytes: a file header, a
// DIB header of at most 124 bytes, 16 bytes of masks and 256 palette entries of 4 bytes.
constexpr uint64_t kHeadBytes = 2048;
// The rows read at a time while a bitmap is read in pieces.
constexpr uint64_t kChunkBytes = uint64_t(1) << 20;

// An uncompressed bitmap read in pieces (DecodeBmpFrom): nullopt with `streamed` false when the
// file is of another kind, to be read whole.
std::optional<PixelImage> StreamBmp(const ByteReader& read, uint64_t size, const DrawSize& drawSize,
                                    std::string* why, bool& streamed, PixelRecycler* recycler) {
  streamed = false;
  std::string head(size_t(std::min(size, kHeadBytes)), '\0');
  if (!read(0, head.size(), head.data())) return Refuse(why, "the file cannot be read");
  if (!Has(head, 0, kFileHeaderBytes) || head[0] != 'B' || head[1] != 'M') return std::nullopt;
  Dib d;
  std::string ignored;
  if (!ParseDib(head, kFileHeaderBytes, false, d, &ignored)) return std::nullopt;
  if (d.coding != Coding::kRgb && d.coding != Coding::kBitFields) return std::nullopt;
  std::array<uint32_t, 256> pal{};
  uint64_t pixels = 0;
  if (!PaletteAndPixels(head, size, d, U32(head, 10), pal, pixels, &ignored)) return std::nullopt;
  RowPixels convert;
  const int64_t width = d.width, height = d.height;
  if (!convert.Set(d, pal, false, size_t(width) * size_t(height), &ignored) || convert.Alpha())
    return std::nullopt;  // alpha is resolved over the whole picture: read whole
  streamed = true;
  const uint64_t stride = RowStride(d);
  if (pixels + PixelBytesNeeded(d) > size) return Refuse(why, "pixel data is truncated");

  // What is kept: shrunk to the size drawn, the part that shows, or every reduction-th row and
  // column of the whole.
  PixelImage out;
  Rect part{0, 0, int(width), int(height)};
  int64_t shrinkWidth = width, shrinkHeight = height;
  if (drawSize.Any()) {
    shrinkWidth = std::min<int64_t>(width, drawSize.width);
    shrinkHeight = std::min<int64_t>(height, drawSize.height);
  } else if (drawSize.Shown() && !drawSize.sliding) {
    part = ShownPart(width, height, drawSize);
  }
  const bool shrink = shrinkWidth != width || shrinkHeight != height;
  const bool cut = part != Rect{0, 0, int(width), int(height)};
  const int k = shrink || cut ? 1 : d.reduction;
  if (shrink) {
    out.width = int(shrinkWidth);
    out.height = int(shrinkHeight);
    out.fullWidth = int(width);
    out.fullHeight = int(height);
  } else if (cut) {
    out.width = part.Width();
    out.height = part.Height();
    out.fullWidth = int(width);
    out.fullHeight = int(height);
    out.part = true;
    out.left = part.left;
    out.top = part.top;
  } else {
    out.width = int(ReducedSide(width, k));
    out.height = int(ReducedSide(height, k));
    out.fullWidth = k > 1 ? int(width) : 0;
    out.fullHeight = k > 1 ? int(height) : 0;
    // A slide shows only the first rows across, or the first columns up or down.
    if (drawSize.sliding && k == 1 && width > drawSize.shownWidth &&
        height > drawSize.shownHeight) {
      out.slideRows = drawSize.shownHeight;
      out.slideColumns = drawSize.shownWidth;
    }
  }
  if (recycler) out.pixels = recycler->Take(out.PixelCount());
  out.pixels.resize(out.PixelCount());

  std::vector<uint32_t> row;
  std::optional<RowShrinker> shrinker;
  if (shrink) {
    row.resize(size_t(width));
    const size_t w = size_t(out.width);
    uint32_t* into = out.pixels.data();
    shrinker.emplace(int(width), int(height), out.width, out.height, !d.topDown,
                     [into, w](int y, const uint32_t* pixels) {
                       std::memcpy(into + size_t(y) * w, pixels, w * 4);
                     });
  }
  // The file rows wanted, in the file's order: those of the part's picture rows, every k-th of
  // them where the picture is reduced.
  const int64_t fileFirst = d.topDown ? part.top : height - part.bottom;
  const int64_t fileEnd = d.topDown ? part.bottom : height - part.top;
  const uint64_t rowsAtOnce = k == 1 ? std::max<uint64_t>(1, kChunkBytes / stride) : 1;
  std::unique_ptr<char[]> chunk(new char[size_t(rowsAtOnce * stride)]);
  for (int64_t r = fileFirst; r < fileEnd;) {
    const int64_t y = d.topDown ? r : height - 1 - r;  // its picture row
    if (y % k != 0) {
      ++r;
      continue;
    }
    const uint64_t count = std::min<uint64_t>(rowsAtOnce, uint64_t(fileEnd - r));
    const uint64_t at = pixels + uint64_t(r) * stride;
    const uint64_t bytes = std::min<uint64_t>(count * stride, size - at);
    if (!read(at, size_t(bytes), chunk.get())) return Refuse(why, "pixel data is truncated");
    for (uint64_t i = 0; i < count; ++i) {
      const char* bytesOfRow = chunk.get() + i * stride;
      const int64_t py = d.topDown ? r + int64_t(i) : height - 1 - (r + int64_t(i));
      if (shrinker) {
        convert.Convert(bytesOfRow, 0, size_t(width), 1, row.data());
        shrinker->AddRow(row.data());
      } else {
        const int y = int((py - part.top) / k);
        const bool slid = out.slideRows > 0 && y >= out.slideRows;
        convert.Convert(bytesOfRow, size_t(part.left),
                        slid ? size_t(out.slideColumns) : size_t(out.width), size_t(k),
                        const_cast<uint32_t*>(out.Row(y)));
      }
    }
    r += int64_t(count);
  }
  if (shrinker) shrinker->Finish();
  return out;
}

}  // namespace

// A picture within the budget may still not fit in the memory there is; that is a picture
// that cannot be loaded like any other.
std::optional<PixelImage> DecodeBmp(std::string_view bytes, std::string* why) {
  try {
    return DecodeBmpFile(bytes, why);
  } catch (const std::bad_alloc&) {
    return Refuse(why, "not enough memory for the picture");
  }
}

std::optional<PixelImage> DecodeBmpFrom(const ByteReader& read, std::uint64_t size,
                                        DrawSize drawSize, std::string* why,
                                        std::uint64_t wholeLimit, PixelRecycler* recycler) {
  try {
    bool streamed = false;
    auto image = StreamBmp(read, size, drawSize, why, streamed, recycler);
    if (streamed) return image;
    if (size > wholeLimit) return Refuse(why, "the file is too large");
    std::string bytes(size_t(size), '\0');
    if (!read(0, bytes.size(), bytes.data())) return Refuse(why, "the file cannot be read");
    return DecodeBmpFile(bytes, why);
  } catch (const std::bad_alloc&) {
    return Refuse(why, "not enough memory for the picture");
  }
}

std::optional<PixelImage> DecodeIco(std::string_view bytes, std::string* why) {
  try {
    return DecodeIcoFile(bytes, why);
  } catch (const std::bad_alloc&) {
    return Refuse(why, "not enough memory for the picture");
  }
}

std::string EncodeBmp24(const PixelImage& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != size_t(image.width) * size_t(image.height))
    return {};
  const size_t w = size_t(image.width);
  const size_t h = size_t(image.height);
  const size_t stride = (w * 3 + 3) / 4 * 4;
  const size_t offset = kFileHeaderBytes + 40;
  std::string out(offset + stride * h, '\0');
  auto put16 = [&out](size_t at, uint32_t v) {
    out[at] = char(v & 255);
    out[at + 1] = char(v >> 8 & 255);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, uint32_t(out.size()));
  put32(10, uint32_t(offset));
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));
  put16(26, 1);   // planes
  put16(28, 24);  // bits per pixel
  put32(34, uint32_t(stride * h));
  put32(38, 2835);  // 72 dots per inch, in dots per metre
  put32(42, 2835);
  for (size_t r = 0; r < h; ++r) {
    const uint32_t* src = &image.pixels[(h - 1 - r) * w];
    char* dst = &out[offset + stride * r];
    for (size_t x = 0; x < w; ++x) {
      dst[3 * x] = char(src[x] & 255);
      dst[3 * x + 1] = char(src[x] >> 8 & 255);
      dst[3 * x + 2] = char(src[x] >> 16 & 255);
    }
  }
  return out;
}

}  // namespace platform
