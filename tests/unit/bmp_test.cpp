#include "platform/graphics/bmp.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/files.h"
#include "platform/graphics/budget.h"
#include "platform/graphics/fallback.h"
#include "platform/graphics/png.h"

namespace platform::graphics {
namespace {

// Pictures made by others, kept in the repository (tests/data/README.md).
const std::string kData = std::string(VISTA_SOURCE_DIR) + "/tests/data/";
const std::string kSuite = kData + "bmpsuite/";

std::string Slurp(const std::string& path) {
  auto bytes = ReadWholeFile(path);
  EXPECT_TRUE(bytes) << path;
  return bytes.value_or("");
}

// ---- The suite's references ----

// index.json: one object whose values are arrays of strings, nothing else.
std::map<std::string, std::vector<std::string>> ParseIndex(const std::string& text) {
  std::map<std::string, std::vector<std::string>> index;
  size_t i = 0;
  auto next = [&]() -> std::optional<std::string> {  // the next string; nullopt at the end
    while (i < text.size() && text[i] != '"') ++i;
    if (i >= text.size()) return std::nullopt;
    size_t end = text.find('"', i + 1);
    if (end == std::string::npos) return std::nullopt;
    std::string s = text.substr(i + 1, end - i - 1);
    i = end + 1;
    return s;
  };
  while (auto key = next()) {
    std::vector<std::string>& refs = index[*key];
    size_t open = text.find('[', i);
    size_t close = text.find(']', i);
    if (open == std::string::npos || close == std::string::npos || close < open) break;
    i = open + 1;
    while (i < close) {
      size_t quote = text.find('"', i);
      if (quote == std::string::npos || quote > close) break;
      refs.push_back(*next());
    }
    i = close + 1;
  }
  return index;
}

const std::map<std::string, std::vector<std::string>>& Index() {
  static const auto index = ParseIndex(Slurp(kSuite + "reference/index.json"));
  return index;
}

// A reference rendering as 8-bit RGB. Where it has alpha it is blended over black, which is
// how the decoder shows alpha.
std::optional<PixelImage> ReadReference(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::nullopt;
  PixelImage image;
  std::vector<png_byte> rgba;
  std::vector<png_bytep> rows;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by longjmp; every object with a destructor exists before this point.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return std::nullopt;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_scale_16(png);  // rounds, as the decoder does for fields wider than 8 bits
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  image.width = int(png_get_image_width(png, info));
  image.height = int(png_get_image_height(png, info));
  rgba.resize(size_t(image.width) * size_t(image.height) * 4);
  rows.resize(size_t(image.height));
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = &rgba[y * size_t(image.width) * 4];
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  image.pixels.resize(size_t(image.width) * size_t(image.height));
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const png_byte* p = &rgba[i * 4];
    auto over = [a = std::uint32_t(p[3])](std::uint32_t c) { return (c * a + 127) / 255; };
    image.pixels[i] = over(p[0]) << 16 | over(p[1]) << 8 | over(p[2]);
  }
  return image;
}

// Empty when `image` equals a reference within `tolerance` per channel, else what differs.
std::string CompareWithReferences(const PixelImage& image, const std::vector<std::string>& refs,
                                  int tolerance = 0) {
  std::string report;
  for (const std::string& name : refs) {
    auto ref = ReadReference(kSuite + "reference/" + name);
    if (!ref) {
      report += " " + name + " unreadable;";
      continue;
    }
    if (ref->width != image.width || ref->height != image.height) {
      report += " " + name + " is " + std::to_string(ref->width) + "x" +
                std::to_string(ref->height) + ";";
      continue;
    }
    size_t differ = 0;
    for (size_t i = 0; i < image.pixels.size(); ++i) {
      for (int shift = 0; shift <= 16; shift += 8) {
        int a = int(image.pixels[i] >> shift & 255);
        int b = int(ref->pixels[i] >> shift & 255);
        if (std::abs(a - b) > tolerance) {
          ++differ;
          break;
        }
      }
      if (image.pixels[i] >> 24) ++differ;  // the top byte must be clear
    }
    if (differ == 0) return "";
    report += " " + name + ": " + std::to_string(differ) + " pixels differ;";
  }
  return report.empty() ? " no reference" : report;
}

std::vector<std::string> FilesIn(const std::string& group) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(kSuite + group)) {
    if (entry.path().extension() == ".bmp")
      names.push_back(group + "/" + entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(BmpSuite, GoodFilesMatchTheirReferences) {
  const auto names = FilesIn("g");
  ASSERT_GE(names.size(), 20u);
  for (const std::string& name : names) {
    std::string why;
    auto image = DecodeBmp(Slurp(kSuite + name), &why);
    ASSERT_TRUE(image) << name << ": " << why;
    auto refs = Index().find(name);
    ASSERT_NE(refs, Index().end()) << name << " is not in index.json";
    if (!refs->second.empty()) {
      EXPECT_EQ(CompareWithReferences(*image, refs->second), "") << name;
    }
  }
}

// Files outside g/ may decode or be refused; these are refused for a reason worth keeping.
const std::map<std::string, std::string> kRefused = {
    {"b/badbitcount.bmp", "bits per pixel"},
    {"b/badheadersize.bmp", "header size"},
    {"b/badplanes.bmp", "plane"},
    {"b/badwidth.bmp", "width"},
    {"b/reallybig.bmp", "budget"},
    {"b/rletopdown.bmp", "top-down"},
    {"b/shortfile.bmp", "truncated"},
    {"q/pal1huffmsb.bmp", "Huffman"},
    {"q/rgb24jpeg.bmp", "JPEG"},
    {"q/rgb24png.bmp", "PNG"},
    {"q/rgba64.bmp", "64-bit"},
};

// Decoded files that do not match their reference exactly, and why that is acceptable.
const std::map<std::string, int> kTolerance = {
    // The reference truncates the 11-bit red field in one row of gradient; we round.
    {"q/rgb32-111110.bmp", 1},
};
const std::set<std::string> kNotCompared = {
    // The reference applies the embedded colour profile; pictures are shown without one.
    "q/rgb24prof2.bmp",
};

TEST(BmpSuite, OtherFilesDecodeCorrectlyOrAreRefused) {
  std::vector<std::string> names;
  for (const char* group : {"q", "b", "x"}) {
    auto more = FilesIn(group);
    names.insert(names.end(), more.begin(), more.end());
  }
  ASSERT_GE(names.size(), 60u);
  for (const std::string& name : names) {
    std::string why;
    auto image = DecodeBmp(Slurp(kSuite + name), &why);
    auto refused = kRefused.find(name);
    if (refused != kRefused.end()) {
      EXPECT_FALSE(image) << name;
      EXPECT_NE(why.find(refused->second), std::string::npos) << name << ": " << why;
      continue;
    }
    if (!image) {
      EXPECT_NE(why, "") << name << " refused without a reason";
      continue;
    }
    EXPECT_EQ(image->pixels.size(), size_t(image->width) * size_t(image->height)) << name;
    auto refs = Index().find(name);
    if (refs == Index().end() || refs->second.empty() || kNotCompared.count(name)) continue;
    auto tolerance = kTolerance.find(name);
    EXPECT_EQ(CompareWithReferences(*image, refs->second,
                                    tolerance == kTolerance.end() ? 0 : tolerance->second),
              "")
        << name;
  }
}

TEST(BmpSuite, EveryPrefixOfAFileDecodesOrIsRefused) {
  // Truncation at every byte: headers, palettes, masks and RLE codes cut anywhere.
  for (const char* name : {"g/pal4rle.bmp", "g/pal8os2.bmp", "g/rgb16-565pal.bmp",
                           "q/rgb24rle24.bmp", "q/rgba32abf.bmp", "x/ba-bm.bmp"}) {
    const std::string bytes = Slurp(kSuite + name);
    for (size_t n = 0; n < bytes.size(); ++n) {
      std::string why;
      if (!DecodeBmp(std::string_view(bytes).substr(0, n), &why)) {
        ASSERT_NE(why, "") << name << " cut at " << n;
      }
    }
    EXPECT_TRUE(DecodeBmp(bytes)) << name;
  }
}

TEST(BmpCorpus, PaletteBitmapsFromTheJpegFolderDecode) {
  const struct {
    const char* name;
    int width, height;
  } kFiles[] = {{"shira_bird8.bmp", 192, 144},
                {"vgl_6434_0018a.bmp", 119, 96},
                {"vgl_6548_0026a.bmp", 128, 95}};
  for (const auto& f : kFiles) {
    std::string why;
    auto image = DecodeBmp(Slurp(kData + "libjpeg-turbo/" + f.name), &why);
    ASSERT_TRUE(image) << f.name << ": " << why;
    EXPECT_EQ(image->width, f.width) << f.name;
    EXPECT_EQ(image->height, f.height) << f.name;
  }
}

// ---- Files built here ----

std::string Le(std::uint32_t v, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += char((v >> (8 * i)) & 0xFF);
  return out;
}

// A 40-byte info header.
std::string InfoHeader(std::int32_t width, std::int32_t height, int bpp, std::uint32_t compression,
                       std::uint32_t colors = 0) {
  return Le(40, 4) + Le(std::uint32_t(width), 4) + Le(std::uint32_t(height), 4) + Le(1, 2) +
         Le(bpp, 2) + Le(compression, 4) + Le(0, 4) + Le(0, 4) + Le(0, 4) + Le(colors, 4) +
         Le(0, 4);
}

// A bitmap file: file header, then `dib` (header, masks, palette), then `pixels`.
std::string BitmapFile(const std::string& dib, const std::string& pixels) {
  const std::uint32_t offset = 14 + std::uint32_t(dib.size());
  return "BM" + Le(offset + std::uint32_t(pixels.size()), 4) + Le(0, 4) + Le(offset, 4) + dib +
         pixels;
}

PixelImage Image(int width, int height, const std::vector<std::uint32_t>& pixels) {
  PixelImage image;
  image.width = width;
  image.height = height;
  image.pixels.assign(pixels.begin(), pixels.end());
  return image;
}

TEST(Budget, BitmapsOverTheBudgetKeepEveryKthRowAndColumn) {
  const struct {
    std::int64_t width, height;
    bool whole;     // within the budget as it is
    int reduction;  // the factor that brings it within; 0: absurd
  } kCases[] = {
      {1, 1, true, 1},          {8160, 6120, true, 1},     // a 50-megapixel photograph
      {16385, 300, true, 1},                               // a panorama longer than 16384
      {65535, 700, true, 1},                               // the longest side there is
      {16384, 8192, false, 2},                             // 512 MB whole
      {12000, 12000, false, 2},                            // 576 MB whole, 144 MB at a half
      {30000, 5000, false, 2},  {65535, 65535, false, 0},  // 268 MB even at an eighth
      {65536, 1, false, 0},     {1, 65536, false, 0},         {0, 10, false, 0},
      {10, -1, false, 0},       {3000000, 2000000, false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    EXPECT_EQ(WithinBudget(c.width, c.height), c.whole);
    EXPECT_EQ(BitmapReduction(c.width, c.height), c.reduction);
    if (c.reduction > 0) {
      EXPECT_LE(PixelBytes(ReducedSide(c.width, c.reduction), ReducedSide(c.height, c.reduction)),
                kPictureBudgetBytes);
    }
  }
  // Five pictures, the most the display holds at once, stay within about a gigabyte.
  EXPECT_LE(5 * kPictureBudgetBytes, std::uint64_t(1) << 30);
}

TEST(Bmp, HeadersClaimingMoreThanTheFileHoldsAreRefusedBeforeDecoding) {
  const struct {
    std::int32_t width, height;
    int bpp;
    const char* reason;
  } kCases[] = {
      {16384, 16384, 1, "truncated"},    // over the budget: reduced, but the rows are not there
      {10000, -10000, 24, "truncated"},  // within the budget, far more than the file has
      {65536, 1, 8, "budget"},           // longer than any picture
      {65535, 65535, 1, "budget"},       // too large even at the smallest scale
  };
  for (const auto& c : kCases) {
    std::string why;
    EXPECT_FALSE(
        DecodeBmp(BitmapFile(InfoHeader(c.width, c.height, c.bpp, 0), std::string(64, 'x')), &why));
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
}

TEST(Bmp, EncodedBitmapsDecodeToTheSamePixels) {
  // 5 pixels of 3 bytes need a byte of padding on every row.
  const PixelImage image = Image(5, 3,
                                 {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF,  //
                                  0x123456, 0x654321, 0xABCDEF, 0xFEDCBA, 0x010203,  //
                                  0x808080, 0x7F7F7F, 0x00FFFF, 0xFF00FF, 0xFFFF00});
  const std::string file = EncodeBmp24(image);
  ASSERT_EQ(file.size(), 14u + 40u + 16u * 3u);
  auto decoded = DecodeBmp(file);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 5);
  EXPECT_EQ(decoded->height, 3);
  EXPECT_EQ(decoded->pixels, image.pixels);
  EXPECT_EQ(EncodeBmp24(Image(2, 2, {1, 2, 3})), "");  // pixels do not match the size
}

TEST(Bmp, LargeSixteenBitPicturesDecodeAsSmallOnesDo) {
  // Every 16-bit value once, in a picture large enough to take the lookup table, and the same
  // values 256 at a time in pictures too small for it.
  const std::string masks = Le(0xF800, 4) + Le(0x07E0, 4) + Le(0x001F, 4);
  std::string all;
  for (std::uint32_t v = 0; v < 65536; ++v) all += Le(v, 2);
  auto large =
      DecodeBmp(BitmapFile(InfoHeader(256, -257, 16, 3) + masks, all + std::string(512, '\0')));
  ASSERT_TRUE(large);
  for (std::uint32_t row = 0; row < 256; ++row) {
    auto small =
        DecodeBmp(BitmapFile(InfoHeader(256, 1, 16, 3) + masks, all.substr(row * 512, 512)));
    ASSERT_TRUE(small);
    ASSERT_TRUE(
        std::equal(small->pixels.begin(), small->pixels.end(), large->pixels.begin() + row * 256))
        << "row " << row;
  }
  EXPECT_EQ(large->pixels[0xF800], 0xFF0000u);
  EXPECT_EQ(large->pixels[0x0410], 0x008284u);  // green 32 of 63, blue 16 of 31
}

TEST(Bmp, IndicesPastAShortPaletteAreBlack) {
  const std::string palette = Le(0x112233, 4) + Le(0x445566, 4);
  const struct {
    int bpp;
    std::string row;  // one row of 4 pixels: indices 0, 1, 2, last
  } kCases[] = {{8, std::string("\x00\x01\x02\xFF", 4)}, {4, std::string("\x01\x2F\x00\x00", 4)}};
  for (const auto& c : kCases) {
    auto image = DecodeBmp(
        BitmapFile(InfoHeader(4, 1, c.bpp, 0, 2) + palette, std::string(c.row.data(), 4)));
    ASSERT_TRUE(image) << c.bpp;
    EXPECT_EQ(image->pixels, (PixelVector{0x112233, 0x445566, 0, 0})) << c.bpp;
  }
}

TEST(Bmp, AlphaIsBlendedOverBlackUnlessItIsZeroEverywhere) {
  // BI_ALPHABITFIELDS, 2 x 1, masks after the info header.
  const std::string masks =
      Le(0x00FF0000, 4) + Le(0x0000FF00, 4) + Le(0x000000FF, 4) + Le(0xFF000000, 4);
  const std::string dib = InfoHeader(2, 1, 32, 6) + masks;
  const struct {
    std::uint32_t in[2];
    std::uint32_t out[2];
  } kCases[] = {
      {{0x80FF8040, 0x00FFFFFF}, {0x804020, 0x000000}},  // half, then fully transparent
      {{0xFF102030, 0xFFFFFFFF}, {0x102030, 0xFFFFFF}},  // opaque
      {{0x00102030, 0x00FFFFFF}, {0x102030, 0xFFFFFF}},  // alpha never set: opaque
  };
  for (const auto& c : kCases) {
    auto image = DecodeBmp(BitmapFile(dib, Le(c.in[0], 4) + Le(c.in[1], 4)));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixels, (PixelVector{c.out[0], c.out[1]})) << std::hex << c.in[0];
  }
}

// ---- RLE data as writers make it, and bitmaps over the budget ----

// Palette entry i is the pixel value i, so that pixels read as the indices drawn.
const std::string kRlePalette = Le(0, 4) + Le(1, 4) + Le(2, 4) + Le(3, 4);

// An RLE8 (bpp 8) or RLE4 (bpp 4) bitmap of `width` x `height` with the given codes.
std::string RleFile(int width, int height, int bpp, const std::string& codes) {
  return BitmapFile(InfoHeader(width, height, bpp, bpp == 8 ? 1 : 2, 4) + kRlePalette, codes);
}

// Rows top to bottom, one character a pixel: a palette index, or '.' for black.
PixelVector Rows(std::initializer_list<const char*> rows) {
  PixelVector out;
  for (const char* row : rows)
    for (const char* c = row; *c; ++c) out.push_back(*c == '.' ? 0u : std::uint32_t(*c - '0'));
  return out;
}

TEST(BmpRle, RunsPastTheEndOfTheirRowAreCutThere) {
  using namespace std::string_literals;
  const struct {
    const char* name;
    int bpp;
    std::string codes;  // bottom row first
    PixelVector pixels;
  } kCases[] = {
      {"the row's padding as a run past its end (ImageMagick)", 8,
       "\x05\x01\x03\x00\x00\x00"s
       "\x05\x02\x03\x00\x00\x00"s
       "\x05\x03\x03\x00\x00\x01"s,
       Rows({"33333", "22222", "11111"})},
      {"a run longer than the row does not go on in the next", 8,
       "\x09\x01\x00\x00"s
       "\x02\x02\x00\x01"s,
       Rows({".....", "22...", "11111"})},
      {"literal values past the row's end", 8,
       "\x00\x07\x01\x02\x01\x02\x01\x02\x01\x00\x00\x00"s
       "\x01\x03\x00\x01"s,
       Rows({".....", "3....", "12121"})},
      {"a delta past the row's end, then a run", 8,
       "\x02\x01\x00\x02\x07\x00\x02\x03\x00\x00"s
       "\x01\x02\x00\x01"s,
       Rows({".....", "2....", "11..."})},
      {"a run above the last row ends the bitmap", 8,
       "\x05\x01\x00\x00"s
       "\x05\x02\x00\x00"s
       "\x05\x03\x00\x00"s
       "\x05\x01\x00\x01"s,
       Rows({"33333", "22222", "11111"})},
      {"RLE4: two alternating values, cut at the row's end", 4,
       "\x08\x12\x00\x00"s
       "\x00\x07\x31\x23\x12\x30\x00\x00"s
       "\x03\x33\x00\x01"s,
       Rows({"333..", "31231", "12121"})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string why;
    auto image = DecodeBmp(RleFile(5, 3, c.bpp, c.codes), &why);
    ASSERT_TRUE(image) << why;
    EXPECT_EQ(image->pixels, c.pixels);
  }
}

TEST(BmpReduced, OverTheBudgetEveryKthRowAndColumnIsKept) {
  // RLE8 declaring 16384 x 8192 (512 MB whole): every second row and column. Its bottom row
  // (own row 8191, odd) is left out; the row above it (8190) is the last row kept.
  {
    std::string why;
    auto image = DecodeBmp(
        RleFile(16384, 8192, 8, std::string("\xFF\x01\x2D\x02\x00\x00\x0A\x03\x00\x01", 10)), &why);
    ASSERT_TRUE(image) << why;
    EXPECT_EQ(image->width, 8192);
    EXPECT_EQ(image->height, 4096);
    EXPECT_EQ(image->PictureWidth(), 16384);
    EXPECT_EQ(image->PictureHeight(), 8192);
    const std::uint32_t* last = &image->pixels[size_t(4095) * 8192];
    EXPECT_EQ(PixelVector(last, last + 6), (PixelVector{3, 3, 3, 3, 3, 0}));
    EXPECT_EQ(std::count(image->pixels.begin(), image->pixels.end(), 0u), 8192 * 4096 - 5);
  }
  // An uncompressed 1-bit bitmap of 30000 x 7000 (840 MB whole) keeps every third: pixel
  // (i, j) is the file's own pixel (3i, 3j).
  {
    const int w = 30000, h = 7000;
    const size_t stride = (w + 31) / 32 * 4;
    auto bit = [](int x, int y) { return ((x / 7) + (y / 5)) & 1; };
    std::string rows(stride * h, '\0');
    for (int y = 0; y < h; ++y) {
      char* row = &rows[stride * size_t(h - 1 - y)];  // bottom-up
      for (int x = 0; x < w; ++x)
        if (bit(x, y)) row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
    }
    const std::string palette = Le(0x000000, 4) + Le(0xFFFFFF, 4);
    std::string why;
    auto image = DecodeBmp(BitmapFile(InfoHeader(w, h, 1, 0, 2) + palette, rows), &why);
    ASSERT_TRUE(image) << why;
    ASSERT_EQ(image->width, 10000);
    ASSERT_EQ(image->height, 2334);
    EXPECT_TRUE(image->Reduced());
    size_t wrong = 0;
    for (int j = 0; j < image->height; ++j)
      for (int i = 0; i < image->width; ++i)
        wrong +=
            image->pixels[size_t(j) * 10000 + size_t(i)] != (bit(3 * i, 3 * j) ? 0xFFFFFFu : 0u);
    EXPECT_EQ(wrong, 0u);
  }
}

// Bottom-up 24-bit rows of `width` pixels, padded to 4 bytes.
std::string Rows24(int width, const std::vector<std::uint32_t>& bottomUp) {
  std::string out;
  for (size_t i = 0; i < bottomUp.size(); ++i) {
    out += Le(bottomUp[i], 3);
    if ((i + 1) % size_t(width) == 0)
      while (out.size() % 4) out += '\0';
  }
  return out;
}

// ---- Bitmaps read in pieces ----

// DecodeBmpFrom over `bytes`, the file failing to read past `readable` bytes (a file cut short
// while it is read).
std::optional<PixelImage> ReadInPieces(const std::string& bytes, DrawSize size = {},
                                       std::string* why = nullptr,
                                       std::uint64_t readable = ~std::uint64_t(0)) {
  const ByteReader read = [&](std::uint64_t offset, std::size_t count, char* into) {
    if (offset > bytes.size() || count > bytes.size() - offset || offset + count > readable)
      return false;
    std::memcpy(into, bytes.data() + offset, count);
    return true;
  };
  return DecodeBmpFrom(read, bytes.size(), size, why, std::uint64_t(1) << 30);
}

bool SameImage(const std::optional<PixelImage>& a, const std::optional<PixelImage>& b) {
  if (!a || !b) return !a && !b;
  return a->width == b->width && a->height == b->height && a->pixels == b->pixels &&
         a->PictureWidth() == b->PictureWidth() && a->PictureHeight() == b->PictureHeight();
}

TEST(BmpInPieces, EveryFileOfTheSuiteDecodesAsWhole) {
  std::vector<std::string> names;
  for (const char* group : {"g", "q", "b", "x"}) {
    auto more = FilesIn(group);
    names.insert(names.end(), more.begin(), more.end());
  }
  for (const std::string& name : names) {
    const std::string bytes = Slurp(kSuite + name);
    std::string whyWhole, whyPieces;
    auto whole = DecodeBmp(bytes, &whyWhole);
    auto pieces = ReadInPieces(bytes, {}, &whyPieces);
    EXPECT_TRUE(SameImage(whole, pieces)) << name;
    EXPECT_EQ(whyWhole, whyPieces) << name;
  }
}

TEST(BmpInPieces, CutShortAnywhereItIsRefusedWithAReason) {
  for (const char* name : {"g/rgb24.bmp", "g/pal8.bmp", "g/rgb16-565.bmp", "g/pal4rle.bmp"}) {
    const std::string bytes = Slurp(kSuite + name);
    for (std::uint64_t n = 0; n < bytes.size(); n += 97) {
      std::string why;
      // The file shorter than it was when it was opened, or shorter from the start.
      EXPECT_FALSE(ReadInPieces(bytes, {}, &why, n)) << name << " cut at " << n;
      EXPECT_NE(why, "") << name << " cut at " << n;
      why.clear();
      if (!ReadInPieces(bytes.substr(0, n), {}, &why)) {
        EXPECT_NE(why, "") << name << " at " << n;
      }
    }
  }
}

// A bottom-up (or top-down) 24-bit bitmap of `width` x `height` whose pixel (x, y) is
// Colour(x, y), and that picture as pixels.
std::uint32_t Colour(int x, int y) {
  return std::uint32_t((x * 7 + y) & 255) << 16 | std::uint32_t((y * 5) & 255) << 8 |
         std::uint32_t((x ^ y) & 255);
}
std::string Bitmap24(int width, int height, bool topDown = false) {
  std::vector<std::uint32_t> rows;
  for (int r = 0; r < height; ++r)
    for (int x = 0; x < width; ++x) rows.push_back(Colour(x, topDown ? r : height - 1 - r));
  return BitmapFile(InfoHeader(width, topDown ? -height : height, 24, 0), Rows24(width, rows));
}

TEST(BmpInPieces, StretchedItIsShrunkToTheSizeDrawn) {
  for (bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    const std::string file = Bitmap24(301, 203, topDown);
    const PixelImage whole = DecodeBmp(file).value();
    DrawSize size;
    size.width = 120;
    size.height = 200;
    auto image = ReadInPieces(file, size);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 120);
    EXPECT_EQ(image->height, 200);
    EXPECT_EQ(image->PictureWidth(), 301);
    EXPECT_EQ(image->PictureHeight(), 203);
    // Each pixel the mean of those it covers, against a plain sum over them.
    const double sx = 301.0 / 120, sy = 203.0 / 200;
    int worst = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 120; ++x) {
        double sum[3] = {0, 0, 0}, area = 0;
        for (int iy = int(y * sy); iy < 203 && iy < (y + 1) * sy; ++iy)
          for (int ix = int(x * sx); ix < 301 && ix < (x + 1) * sx; ++ix) {
            const double w =
                (std::min<double>(ix + 1, (x + 1) * sx) - std::max<double>(ix, x * sx)) *
                (std::min<double>(iy + 1, (y + 1) * sy) - std::max<double>(iy, y * sy));
            const std::uint32_t p = whole.pixels[std::size_t(iy) * 301 + std::size_t(ix)];
            for (int c = 0; c < 3; ++c) sum[c] += w * double((p >> (16 - 8 * c)) & 255);
            area += w;
          }
        const std::uint32_t got = image->pixels[std::size_t(y) * 120 + std::size_t(x)];
        for (int c = 0; c < 3; ++c)
          worst = std::max(
              worst, std::abs(int((got >> (16 - 8 * c)) & 255) - int(std::lround(sum[c] / area))));
      }
    EXPECT_LE(worst, 1);
    // Larger than the picture: the whole of it.
    size.width = 400;
    size.height = 300;
    EXPECT_TRUE(SameImage(ReadInPieces(file, size), whole));
  }
}

TEST(BmpInPieces, AtItsOwnSizeOnlyWhatShowsIsRead) {
  const std::string file = Bitmap24(300, 200);
  const PixelImage whole = DecodeBmp(file).value();
  DrawSize shown;
  shown.shownWidth = 100;
  shown.shownHeight = 50;
  for (bool fromTopLeft : {false, true}) {
    SCOPED_TRACE(fromTopLeft ? "from the top left" : "centred");
    shown.fromTopLeft = fromTopLeft;
    auto image = ReadInPieces(file, shown);
    ASSERT_TRUE(image);
    ASSERT_TRUE(image->part);
    const int left = fromTopLeft ? 0 : 100, top = fromTopLeft ? 0 : 75;
    EXPECT_LE(image->left, left);
    EXPECT_LE(image->top, top);
    EXPECT_GE(image->left + image->width, left + 100);
    EXPECT_GE(image->top + image->height, top + 50);
    EXPECT_LT(image->pixels.size(), whole.pixels.size() / 4);
    for (int y = 0; y < image->height; ++y)
      for (int x = 0; x < image->width; ++x)
        ASSERT_EQ(image->pixels[std::size_t(y) * std::size_t(image->width) + std::size_t(x)],
                  Colour(image->left + x, image->top + y))
            << x << "," << y;
  }
  // A picture that shows whole is read whole.
  shown.shownWidth = 300;
  shown.shownHeight = 200;
  EXPECT_TRUE(SameImage(ReadInPieces(file, shown), whole));
}

TEST(BmpInPieces, ForASlideOnlyTheRowsAndColumnsThatShowAreKept) {
  const std::string file = Bitmap24(300, 200);
  DrawSize slide;
  slide.shownWidth = 100;
  slide.shownHeight = 50;
  slide.sliding = true;
  auto image = ReadInPieces(file, slide);
  ASSERT_TRUE(image);
  EXPECT_FALSE(image->part);
  EXPECT_EQ(image->width, 300);
  EXPECT_EQ(image->height, 200);
  EXPECT_EQ(image->slideRows, 50);
  EXPECT_EQ(image->slideColumns, 100);
  // The rows past the first 50 keep their first 100 pixels only, one after the other.
  EXPECT_EQ(image->pixels.size(), std::size_t(50 * 300 + 150 * 100));
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < (y < 50 ? 300 : 100); ++x)
      ASSERT_EQ(image->Row(y)[x], Colour(x, y)) << x << "," << y;
}

// ---- Icons ----

// A DIB for an icon: info header with the doubled height, palette, colour rows, AND mask.
std::string IconDib(int width, int height, int bpp, const std::string& palette,
                    const std::string& colourRows, const std::string& maskRows) {
  return InfoHeader(width, 2 * height, bpp, 0) + palette + colourRows + maskRows;
}

std::string IconFile(const std::vector<std::string>& images, std::uint16_t type = 1) {
  std::string dir = Le(0, 2) + Le(type, 2) + Le(std::uint32_t(images.size()), 2);
  std::uint32_t offset = 6 + 16 * std::uint32_t(images.size());
  std::string data;
  for (const std::string& image : images) {
    // Sizes and depths in the directory are left zero: the images' own headers count.
    dir += Le(0, 4) + Le(1, 2) + Le(0, 2) + Le(std::uint32_t(image.size()), 4) + Le(offset, 4);
    offset += std::uint32_t(image.size());
    data += image;
  }
  return dir + data;
}

TEST(Ico, TheLargestThenDeepestImageIsShownWithItsMaskAsBlack) {
  // 2x2 24-bit; 3x3 8-bit; 3x3 24-bit with its top-left pixel masked out.
  const std::string small = IconDib(2, 2, 24, "", Rows24(2, {1, 2, 3, 4}), Le(0, 4) + Le(0, 4));
  const std::string shallow =
      IconDib(3, 3, 8, Le(0x00AA00, 4), std::string(12, '\0'), std::string(12, '\0'));
  const std::vector<std::uint32_t> colours = {0x700000, 0x800000, 0x900000,   // bottom row
                                              0x400000, 0x500000, 0x600000,   //
                                              0x100000, 0x200000, 0x300000};  // top row
  // Mask rows bottom-up, one bit a pixel from the high bit: the top row's first pixel.
  const std::string mask = Le(0, 4) + Le(0, 4) + Le(0x80, 4);
  const std::string deep = IconDib(3, 3, 24, "", Rows24(3, colours), mask);
  std::string why;
  auto image = DecodeIco(IconFile({small, shallow, deep}), &why);
  ASSERT_TRUE(image) << why;
  ASSERT_EQ(image->width, 3);
  ASSERT_EQ(image->height, 3);
  EXPECT_EQ(image->pixels, (PixelVector{0x000000, 0x200000, 0x300000,  //
                                        0x400000, 0x500000, 0x600000,  //
                                        0x700000, 0x800000, 0x900000}));
}

TEST(Ico, ThirtyTwoBitImagesBlendTheirAlphaOverBlack) {
  const std::string rows = Le(0xFF204060, 4) + Le(0x00FFFFFF, 4);  // one row of 2
  const std::string dib = IconDib(2, 1, 32, "", rows, Le(0, 4));
  auto image = DecodeIco(IconFile({dib}));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixels, (PixelVector{0x204060, 0x000000}));
}

TEST(Ico, PngImagesDecode) {
  const PixelImage picture =
      Image(3, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0x000000, 0xFFFFFF, 0x123456});
  const std::string path = testing::TempDir() + "/bmp_test_icon.png";
  ASSERT_TRUE(WritePng(path, picture));
  const std::string png = Slurp(path);
  std::remove(path.c_str());
  std::string why;
  auto image = DecodeIco(IconFile({png}), &why);
  ASSERT_TRUE(image) << why;
  EXPECT_EQ(image->width, 3);
  EXPECT_EQ(image->height, 2);
  EXPECT_EQ(image->pixels, picture.pixels);
}

TEST(Ico, DamagedIconsAreRefused) {
  const std::string good = IconFile({IconDib(1, 1, 24, "", Rows24(1, {5}), Le(0, 4))});
  ASSERT_TRUE(DecodeIco(good));
  std::string wrongType = good;
  wrongType[2] = 3;
  std::string farOffset = good;
  farOffset[18] = char(0xF0);  // the image's offset, past the end
  const struct {
    const char* what;
    std::string bytes;
  } kCases[] = {
      {"empty", ""},
      {"directory cut", good.substr(0, 12)},
      {"image cut", good.substr(0, good.size() - 12)},
      {"no images", Le(0, 2) + Le(1, 2) + Le(0, 2)},
      {"not an icon", wrongType},
      {"offset past the end", farOffset},
      {"a bitmap file", EncodeBmp24(Image(1, 1, {0}))},
  };
  for (const auto& c : kCases) {
    std::string why;
    EXPECT_FALSE(DecodeIco(c.bytes, &why)) << c.what;
    EXPECT_NE(why, "") << c.what;
  }
}

// ---- The fallback picture ----

TEST(Fallback, IsBadPicInBlackOnWhiteAndSurvivesItsBitmapFile) {
  const PixelImage& pixels = *FallbackPixels();
  ASSERT_EQ(pixels.width, 72);
  ASSERT_EQ(pixels.height, 65);
  ASSERT_EQ(pixels.pixels.size(), 72u * 65u);
  EXPECT_EQ(FallbackPixels().get(), FallbackPixels().get());  // built once

  const std::string file = FallbackBitmapFile();
  ASSERT_GE(file.size(), 30u);
  EXPECT_EQ(file[28], 24);  // bits per pixel
  auto decoded = DecodeBmp(file);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 72);
  EXPECT_EQ(decoded->height, 65);
  EXPECT_EQ(decoded->pixels, pixels.pixels);

  size_t white = 0;
  for (std::uint32_t p : pixels.pixels) {
    ASSERT_TRUE(p == 0xFFFFFF || p == 0x000000) << std::hex << p;
    white += p == 0xFFFFFF;
  }
  EXPECT_GT(white, pixels.pixels.size() * 6 / 10);
  EXPECT_LT(white, pixels.pixels.size() * 9 / 10);
  auto at = [&pixels](int x, int y) { return pixels.pixels[size_t(y) * 72 + size_t(x)]; };
  const struct {
    int x, y;
    std::uint32_t colour;
  } kSamples[] = {
      {0, 0, 0xFFFFFF},   {71, 64, 0xFFFFFF}, {36, 32, 0xFFFFFF},  // corners, between the words
      {11, 15, 0x000000},                                          // the stem of B
      {16, 13, 0xFFFFFF},                                          // inside B's upper bowl
      {59, 40, 0x000000}, {59, 52, 0xFFFFFF}, {59, 55, 0x000000},  // the bar, gap, dot of !
  };
  for (const auto& s : kSamples) EXPECT_EQ(at(s.x, s.y), s.colour) << s.x << "," << s.y;
}

}  // namespace
}  // namespace platform::graphics
