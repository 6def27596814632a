#include "platform/graphics/jpeg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "jpeg_errors.h"
#include "jpeg_writer.h"
#include "platform/base/files.h"
#include "platform/graphics/budget.h"
#include "platform/graphics/jpeg_markers.h"
#include "platform/graphics/surface.h"

namespace platform::graphics {
namespace {

// libjpeg-turbo's test images, kept in the repository (tests/data/README.md).
std::string CorpusFile(const std::string& name) {
  const std::string path = std::string(VISTA_SOURCE_DIR) + "/tests/data/libjpeg-turbo/" + name;
  auto bytes = ReadWholeFile(path, std::size_t(1) << 24);
  if (!bytes) ADD_FAILURE() << "cannot read " << path;
  return bytes.value_or("");
}

// A binary PPM (P6, maxval 255) as 0x00RRGGBB pixels.
PixelImage ParsePpm(const std::string& bytes) {
  PixelImage image;
  std::size_t pos = 0;
  auto field = [&]() {
    while (pos < bytes.size()) {
      if (bytes[pos] == '#') {
        while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
      } else if (std::isspace(static_cast<unsigned char>(bytes[pos]))) {
        ++pos;
      } else {
        break;
      }
    }
    std::string text;
    while (pos < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[pos])))
      text += bytes[pos++];
    return text;
  };
  if (field() != "P6") return image;
  const int width = std::atoi(field().c_str());
  const int height = std::atoi(field().c_str());
  if (field() != "255") return image;
  ++pos;  // the single whitespace before the samples
  if (bytes.size() - pos < std::size_t(width) * height * 3) return image;
  image.width = width;
  image.height = height;
  for (std::size_t i = 0; i < std::size_t(width) * height; ++i, pos += 3) {
    image.pixels.push_back(std::uint32_t(std::uint8_t(bytes[pos])) << 16 |
                           std::uint32_t(std::uint8_t(bytes[pos + 1])) << 8 |
                           std::uint8_t(bytes[pos + 2]));
  }
  return image;
}

int Channel(std::uint32_t pixel, int shift) {
  return int((pixel >> shift) & 0xFF);
}

// The largest difference of any channel; 256 when the sizes differ or a pixel's top byte is set.
int MaxDifference(const PixelImage& a, const PixelImage& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return 256;
  int worst = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    if ((a.pixels[i] | b.pixels[i]) >> 24) return 256;
    for (int shift : {0, 8, 16})
      worst = std::max(worst, std::abs(Channel(a.pixels[i], shift) - Channel(b.pixels[i], shift)));
  }
  return worst;
}

// ---- Decoding helpers of the test's own ----

// libjpeg-turbo's own decoding with its default settings, to RGB, at `scale`/8. A file it
// cannot decode fails the test that asked and gives an empty picture.
struct PlainDecodeJob {
  jpeg_decompress_struct cinfo;
  JpegErrors errors;
};

bool RunPlainDecode(PlainDecodeJob* job, const std::string& bytes, int scale, PixelImage* image,
                    std::vector<unsigned char>* row) {
  job->cinfo.err = CatchJpegErrors(job->errors);
  if (setjmp(job->errors.jump)) {
    jpeg_destroy_decompress(&job->cinfo);
    return false;
  }
  jpeg_create_decompress(&job->cinfo);
  jpeg_mem_src(&job->cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&job->cinfo, TRUE);
  job->cinfo.out_color_space = JCS_RGB;
  job->cinfo.scale_num = unsigned(scale);
  job->cinfo.scale_denom = 8;
  jpeg_start_decompress(&job->cinfo);
  image->width = int(job->cinfo.output_width);
  image->height = int(job->cinfo.output_height);
  row->resize(std::size_t(image->width) * 3);
  while (job->cinfo.output_scanline < job->cinfo.output_height) {
    JSAMPROW rows[1] = {row->data()};
    jpeg_read_scanlines(&job->cinfo, rows, 1);
    for (int x = 0; x < image->width; ++x) {
      image->pixels.push_back(std::uint32_t((*row)[3 * x]) << 16 |
                              std::uint32_t((*row)[3 * x + 1]) << 8 | (*row)[3 * x + 2]);
    }
  }
  jpeg_finish_decompress(&job->cinfo);
  jpeg_destroy_decompress(&job->cinfo);
  return true;
}

PixelImage PlainDecode(const std::string& bytes, int scale = 8) {
  PixelImage image;
  std::vector<unsigned char> row;
  PlainDecodeJob job{};
  if (!RunPlainDecode(&job, bytes, scale, &image, &row)) {
    ADD_FAILURE() << "libjpeg-turbo cannot decode the file: " << job.errors.message;
    return PixelImage{};
  }
  return image;
}

// Rewrites a file's coefficients losslessly, in another coding: progressive (libjpeg's usual
// script, or `script`), arithmetic, or both. A file it cannot read fails the test that asked
// and gives an empty file.
struct TranscodeJob {
  jpeg_decompress_struct in;
  jpeg_compress_struct out;
  JpegErrors errors;  // the two objects share it
  bool outCreated;
  unsigned char* buffer;
  unsigned long size;
};

bool RunTranscode(TranscodeJob* job, const std::string& bytes, bool progressive, bool arithmetic,
                  const std::vector<jpeg_scan_info>* script) {
  job->in.err = job->out.err = CatchJpegErrors(job->errors);
  if (setjmp(job->errors.jump)) {
    if (job->outCreated) jpeg_destroy_compress(&job->out);
    jpeg_destroy_decompress(&job->in);
    return false;
  }
  jpeg_create_decompress(&job->in);
  jpeg_mem_src(&job->in, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&job->in, TRUE);
  jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&job->in);
  jpeg_create_compress(&job->out);
  job->outCreated = true;
  jpeg_mem_dest(&job->out, &job->buffer, &job->size);
  jpeg_copy_critical_parameters(&job->in, &job->out);
  if (!script->empty()) {
    job->out.scan_info = script->data();
    job->out.num_scans = int(script->size());
  } else if (progressive) {
    jpeg_simple_progression(&job->out);
  }
  job->out.arith_code = arithmetic ? TRUE : FALSE;
  jpeg_write_coefficients(&job->out, coefficients);
  jpeg_finish_compress(&job->out);
  jpeg_destroy_compress(&job->out);
  job->outCreated = false;
  jpeg_finish_decompress(&job->in);
  jpeg_destroy_decompress(&job->in);
  return true;
}

std::string Transcode(const std::string& bytes, bool progressive, bool arithmetic,
                      const std::vector<jpeg_scan_info>& script = {}) {
  TranscodeJob job{};
  const bool ok = RunTranscode(&job, bytes, progressive, arithmetic, &script);
  std::string result;
  if (ok) result.assign(reinterpret_cast<const char*>(job.buffer), job.size);
  std::free(job.buffer);
  if (!ok) {
    ADD_FAILURE() << "libjpeg-turbo cannot transcode the file: " << job.errors.message;
    return result;
  }
  const char* frame =
      progressive ? (arithmetic ? "\xFF\xCA" : "\xFF\xC2") : (arithmetic ? "\xFF\xC9" : "\xFF\xC0");
  EXPECT_NE(result.find(frame), std::string::npos) << "not the coding asked for";
  return result;
}

// A progressive script for three components with a scan of its own for every AC coefficient
// of every component: 190 scans, or 380 when each coefficient is sent in two halves.
std::vector<jpeg_scan_info> ScanPerCoefficient(bool halves) {
  std::vector<jpeg_scan_info> script;
  for (int pass = 0; pass < (halves ? 2 : 1); ++pass) {
    const int ah = halves && pass == 1 ? 1 : 0, al = halves && pass == 0 ? 1 : 0;
    script.push_back({3, {0, 1, 2, 0}, 0, 0, ah, al});
    for (int c = 0; c < 3; ++c)
      for (int k = 1; k < 64; ++k) script.push_back({1, {c, 0, 0, 0}, k, k, ah, al});
  }
  return script;
}

// ---- The reference files ----

struct CorpusCase {
  const char* name;
  std::string bytes;
  std::string sameAs;  // decodes exactly like this file does through libjpeg-turbo
  int ppmTolerance;    // against testorig.ppm
};

// Each decodes exactly as libjpeg-turbo's own tools decode it. testorig.ppm is not quite
// libjpeg-turbo's decoding of testorig.jpg (up to 3 apart); testimgint.jpg and testimgari.jpg
// hold the same coefficients (Huffman and arithmetic coded), encoded again from that picture.
TEST(JpegCorpusTest, DecodesLikeLibjpegTurbo) {
  const PixelImage ppm = ParsePpm(CorpusFile("testorig.ppm"));
  ASSERT_EQ(ppm.width, 227);
  ASSERT_EQ(ppm.height, 149);
  const std::string orig = CorpusFile("testorig.jpg");
  const std::string huffman = CorpusFile("testimgint.jpg");
  const CorpusCase cases[] = {
      {"testorig.jpg", orig, orig, 3},
      {"testimgint.jpg", huffman, huffman, 17},
      {"testimgari.jpg", CorpusFile("testimgari.jpg"), huffman, 17},
      {"progressive", Transcode(orig, true, false), orig, 3},
      {"arithmetic", Transcode(orig, false, true), orig, 3},
      {"progressive arithmetic", Transcode(orig, true, true), orig, 3},
      {"190 scans", Transcode(orig, true, false, ScanPerCoefficient(false)), orig, 3},
  };
  for (const CorpusCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    auto image = DecodeJpeg(c.bytes, &why);
    ASSERT_TRUE(image) << why;
    EXPECT_EQ(MaxDifference(*image, PlainDecode(c.sameAs)), 0);
    EXPECT_LE(MaxDifference(*image, ppm), c.ppmTolerance);
  }
}

// ---- Refusals ----

std::string Truncated(const std::string& bytes, std::size_t keep) {
  return bytes.substr(0, keep);
}

// A copy of testorig.jpg whose frame header claims another size.
std::string WithSize(int width, int height) {
  std::string bytes = CorpusFile("testorig.jpg");
  const std::size_t sof = bytes.find("\xFF\xC0");
  if (sof == std::string::npos || sof + 9 > bytes.size()) {
    ADD_FAILURE() << "no SOF0 in testorig.jpg";
    return bytes;
  }
  bytes[sof + 5] = char(height >> 8);
  bytes[sof + 6] = char(height & 0xFF);
  bytes[sof + 7] = char(width >> 8);
  bytes[sof + 8] = char(width & 0xFF);
  return bytes;
}

struct RefusalCase {
  const char* name;
  std::string bytes;
  const char* reason;  // a part of the reason given
};

TEST(JpegRefusalTest, RefusesWithAReason) {
  const std::string orig = CorpusFile("testorig.jpg");
  const std::string progressive = Transcode(orig, true, false);
  // A marker dropped into the middle of the entropy-coded data.
  std::string restart = orig;
  restart.replace(orig.size() / 2, 2, "\xFF\xD3");
  const RefusalCase cases[] = {
      {"empty", "", "Empty input"},
      {"not a JPEG", CorpusFile("testorig.ppm"), "Not a JPEG file"},
      {"12-bit samples", CorpusFile("monkey12.jpg"), "precision 12"},
      {"cut inside the header", Truncated(orig, 300), "Premature end"},
      {"cut in half", Truncated(orig, orig.size() / 2), "Premature end"},
      {"without its end marker", Truncated(orig, orig.size() - 2), "Premature end"},
      {"progressive cut in half", Truncated(progressive, progressive.size() / 2), "Premature end"},
      {"stray marker in the data", restart, "Corrupt JPEG data"},
      {"380 scans", Transcode(orig, true, false, ScanPerCoefficient(true)), "too many scans"},
      {"too large even at an eighth", WithSize(65500, 65500), "too large (65500 x 65500)"},
      {"too large at an eighth by a little", WithSize(65500, 60000), "too large"},
      {"reduced, with data for a sliver", WithSize(30000, 30000), "Corrupt JPEG data"},
      {"no height", WithSize(227, 0), "Empty JPEG image"},
      // Within the budget, with data for a sliver of it: refused like any cut file.
      {"large, little data", WithSize(16000, 8000), "Corrupt JPEG data"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_FALSE(DecodeJpeg(c.bytes, &why));
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
}

// ---- Decoding at a reduced scale ----

// A picture of gradients and sharp-edged bars, `components` 1 (grey) or 3, at quality 90.
std::string MakePicture(int width, int height, int components) {
  return EncodeJpeg(width, height, components, 90, [&](int y, unsigned char* row) {
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c) {
        const int bar = ((x / 37 + y / 53) % 5 == 0) ? 180 : 0;
        row[std::size_t(x) * components + c] =
            static_cast<unsigned char>((x * 255 / width + y * 97 / height * (c + 1) + bar) % 256);
      }
  });
}

// `image` shrunk to `width` x `height`, each pixel the mean of the area of `image` under it:
// worked out in floating point, pixel by pixel, as a reference.
PixelImage AreaMean(const PixelImage& image, int width, int height) {
  PixelImage out;
  out.width = width;
  out.height = height;
  const double sx = double(image.width) / width, sy = double(image.height) / height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      double sum[3] = {0, 0, 0}, area = 0;
      for (int iy = int(y * sy); iy < image.height && iy < (y + 1) * sy; ++iy)
        for (int ix = int(x * sx); ix < image.width && ix < (x + 1) * sx; ++ix) {
          const double wx = std::min<double>(ix + 1, (x + 1) * sx) - std::max<double>(ix, x * sx);
          const double wy = std::min<double>(iy + 1, (y + 1) * sy) - std::max<double>(iy, y * sy);
          const std::uint32_t p = image.pixels[std::size_t(iy) * image.width + ix];
          for (int c = 0; c < 3; ++c) sum[c] += wx * wy * Channel(p, 16 - 8 * c);
          area += wx * wy;
        }
      std::uint32_t pixel = 0;
      for (int c = 0; c < 3; ++c)
        pixel |= std::uint32_t(std::lround(sum[c] / area)) << (16 - 8 * c);
      out.pixels.push_back(pixel);
    }
  return out;
}

TEST(JpegScaleTest, ADrawSizeGetsTheSmallestFastScaleThatCoversItShrunkToIt) {
  const std::string picture = MakePicture(800, 600, 3);
  const struct {
    DrawSize drawSize;
    int width, height;  // of the pixels; the picture stays 800 x 600
    int scale;          // the scale decoded at, before any shrinking
  } kCases[] = {
      {{0, 0}, 800, 600, 8},        // its own size
      {{400, 300}, 400, 300, 4},    // 4/8 exactly
      {{200, 150}, 200, 150, 2},    // 2/8 exactly
      {{300, 200}, 300, 200, 4},    // 4/8, shrunk to the size drawn
      {{401, 300}, 401, 300, 8},    // one more pixel: 8/8 (never 5/8), shrunk
      {{100, 500}, 100, 500, 8},    // the height decides; each side shrunk to its own
      {{1, 1}, 1, 1, 1},            // 1/8, shrunk to the one pixel drawn
      {{2000, 2000}, 800, 600, 8},  // never above the picture
      {{400, 0}, 800, 600, 8},      // one side at its own size: the whole picture
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.drawSize.width) + " x " + std::to_string(c.drawSize.height));
    std::string why;
    auto image = DecodeJpeg(picture, &why, c.drawSize);
    ASSERT_TRUE(image) << why;
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_EQ(image->PictureWidth(), 800);
    EXPECT_EQ(image->PictureHeight(), 600);
    EXPECT_EQ(image->Reduced(), c.width != 800);
    const PixelImage plain = PlainDecode(picture, c.scale);
    if (plain.width == c.width && plain.height == c.height) {
      // The pixels are libjpeg-turbo's own at that scale.
      EXPECT_EQ(MaxDifference(*image, plain), 0);
    } else {
      // Shrunk from that scale: the mean of what each pixel covers, to a level.
      EXPECT_LE(MaxDifference(*image, AreaMean(plain, c.width, c.height)), 1);
    }
  }
}

TEST(JpegScaleTest, OverTheBudgetTheLargestScaleThatFitsIsUsed) {
  // 30000 x 1700 is 204 MB whole: 7/8 fits (156 MB), the budget's own scale, slow as it is. A
  // draw size takes the fast scale below it that covers the size, shrunk to the size.
  const std::string panorama = MakePicture(30000, 1700, 1);
  std::string why;
  auto image = DecodeJpeg(panorama, &why);
  ASSERT_TRUE(image) << why;
  EXPECT_EQ(image->width, 26250);
  EXPECT_EQ(image->height, 1488);
  EXPECT_EQ(image->PictureWidth(), 30000);
  EXPECT_EQ(image->PictureHeight(), 1700);
  EXPECT_LE(image->pixels.size() * 4, kPictureBudgetBytes);
  image = DecodeJpeg(panorama, &why, DrawSize{1024, 768});
  ASSERT_TRUE(image) << why;
  EXPECT_EQ(image->width, 1024);
  EXPECT_EQ(image->height, 768);
  EXPECT_LE(MaxDifference(*image, AreaMean(PlainDecode(panorama, 4), 1024, 768)), 1);
}

// ---- Colour layouts, from files made here ----

// Encodes flat 16 x 16 patches side by side, at quality 100.
std::string Encode(J_COLOR_SPACE input, int components, J_COLOR_SPACE stored, bool adobeMarker,
                   const std::vector<std::array<int, 4>>& patches) {
  const int width = 16 * int(patches.size()), height = 16;
  std::vector<unsigned char> samples;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c) samples.push_back(std::uint8_t(patches[x / 16][c]));
  std::string error;
  std::string bytes = EncodeJpegWith(
      width, height, components, input,
      [&](j_compress_ptr cinfo) {
        jpeg_set_colorspace(cinfo, stored);
        cinfo->write_Adobe_marker = adobeMarker ? TRUE : FALSE;
        jpeg_set_quality(cinfo, 100, TRUE);
      },
      [&](int y, unsigned char* row) {
        std::copy_n(&samples[std::size_t(y) * width * components], width * components, row);
      },
      &error);
  if (bytes.empty()) ADD_FAILURE() << "libjpeg-turbo cannot encode the patches: " << error;
  return bytes;
}

struct ColourCase {
  const char* name;
  J_COLOR_SPACE input;
  int components;
  J_COLOR_SPACE stored;
  bool adobeMarker;
  std::vector<std::array<int, 4>> patches;  // as handed to the encoder
  std::vector<std::uint32_t> expected;
};

// Ink amounts (0 = none), and as Adobe stores them (255 = none).
const std::vector<std::array<int, 4>> kInks = {
    {0, 0, 0, 0}, {255, 0, 0, 0}, {0, 0, 255, 0}, {0, 0, 0, 255}, {51, 102, 153, 64}};
const std::vector<std::array<int, 4>> kInvertedInks = {{255, 255, 255, 255},
                                                       {0, 255, 255, 255},
                                                       {255, 255, 0, 255},
                                                       {255, 255, 255, 0},
                                                       {204, 153, 102, 191}};
const std::vector<std::uint32_t> kInkColours = {0xFFFFFF, 0x00FFFF, 0xFFFF00, 0x000000, 0x99734C};

TEST(JpegColourTest, DecodesEachLayoutToItsColours) {
  const ColourCase cases[] = {
      {"CMYK, Adobe", JCS_CMYK, 4, JCS_CMYK, true, kInvertedInks, kInkColours},
      {"YCCK, Adobe", JCS_CMYK, 4, JCS_YCCK, true, kInvertedInks, kInkColours},
      {"CMYK, plain", JCS_CMYK, 4, JCS_CMYK, false, kInks, kInkColours},
      {"greyscale",
       JCS_GRAYSCALE,
       1,
       JCS_GRAYSCALE,
       false,
       {{0}, {64}, {200}, {255}},
       {0x000000, 0x404040, 0xC8C8C8, 0xFFFFFF}},
      {"RGB",
       JCS_RGB,
       3,
       JCS_RGB,
       true,
       {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {18, 52, 86}},
       {0xFF0000, 0x00FF00, 0x0000FF, 0x123456}},
      {"YCbCr 4:2:0",
       JCS_RGB,
       3,
       JCS_YCbCr,
       false,
       {{255, 0, 0}, {0, 0, 255}, {18, 52, 86}},
       {0xFF0000, 0x0000FF, 0x123456}},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    auto image =
        DecodeJpeg(Encode(c.input, c.components, c.stored, c.adobeMarker, c.patches), &why);
    ASSERT_TRUE(image) << why;
    ASSERT_EQ(image->width, 16 * int(c.patches.size()));
    ASSERT_EQ(image->height, 16);
    ASSERT_EQ(image->pixels.size(), std::size_t(image->width) * 16);
    for (std::size_t p = 0; p < c.expected.size(); ++p) {
      // The middle of each patch: subsampled colour blends across the patches' edges.
      for (int y = 4; y < 12; ++y) {
        for (int x = int(p) * 16 + 4; x < int(p) * 16 + 12; ++x) {
          const std::uint32_t got = image->pixels[std::size_t(y) * image->width + x];
          ASSERT_EQ(got >> 24, 0u);
          for (int shift : {0, 8, 16}) {
            ASSERT_NEAR(Channel(got, shift), Channel(c.expected[p], shift), 3)
                << "patch " << p << " pixel " << std::hex << got;
          }
        }
      }
    }
  }
}

// ---- Work bounded before it starts ----

std::string Segment(unsigned marker, const std::string& body) {
  const std::size_t length = body.size() + 2;
  return std::string{'\xFF', char(marker), char(length >> 8), char(length & 0xFF)} + body;
}

// Bits into bytes, most significant first, with a 0 stuffed after each 0xFF; the last byte is
// padded with ones.
class BitWriter {
 public:
  void Put(unsigned value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      acc_ = (acc_ << 1) | ((value >> i) & 1);
      if (++n_ == 8) Flush8();
    }
  }
  std::string Finish() {
    while (n_ != 0) Put(1, 1);
    return out_;
  }

 private:
  void Flush8() {
    out_.push_back(char(acc_));
    if (acc_ == 0xFF) out_.push_back('\0');
    acc_ = 0;
    n_ = 0;
  }
  std::string out_;
  unsigned acc_ = 0;
  int n_ = 0;
};

// A progressive grey `side` x `side` JPEG of `scans` scans that costs its decoder far more than
// its size: a DC scan of one bit a block, then AC scans (a band of one coefficient, sent first
// at Al 13 and refined down to 0, band after band) that are end-of-band runs of 32767 blocks
// each. A sound file: libjpeg-turbo decodes the 256-scan one (589 KB) in 12 s of CPU.
std::string EndOfBandRuns(int scans, int side = 16000) {
  const std::uint64_t blocks = std::uint64_t((side + 7) / 8) * std::uint64_t((side + 7) / 8);
  std::string out = "\xFF\xD8";
  out += Segment(0xDB, std::string(1, '\0') + std::string(64, '\1'));
  out += Segment(0xC2, std::string{8, char(side >> 8), char(side & 0xFF), char(side >> 8),
                                   char(side & 0xFF), 1, 1, 0x11, 0});
  std::string bits(16, '\0');
  bits[0] = 1;  // DC: the one code "0", category 0
  out += Segment(0xC4, std::string(1, '\0') + bits + std::string(1, '\0'));
  bits[1] = 1;  // AC: "0" a run of 2^14 + 14 bits, "10" one of 2^11 + 11 bits
  out += Segment(0xC4, "\x10" + bits + "\xE0\xB0");
  out += Segment(0xDA, std::string{1, 1, 0, 0, 0, 0});
  out += std::string(std::size_t((blocks + 7) / 8), '\0');
  int made = 1;
  for (int k = 1; k < 64 && made < scans; ++k) {
    for (int al = 13; al >= 0 && made < scans; --al, ++made) {
      const int ah = al == 13 ? 0 : al + 1;
      out += Segment(0xDA, std::string{1, 1, 0, char(k), char(k), char(ah << 4 | al)});
      BitWriter w;
      std::uint64_t left = blocks;
      for (; left >= 32767; left -= 32767) {
        w.Put(0, 1);
        w.Put(32767 - 16384, 14);
      }
      EXPECT_TRUE(left >= 2048 && left < 4096) << "the side gives another remainder";
      w.Put(2, 2);
      w.Put(unsigned(left - 2048), 11);
      out += w.Finish();
    }
  }
  return out + "\xFF\xD9";
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

TEST(JpegWorkTest, ScansOverTooManyBlocksAreRefusedBeforeTheyAreDecoded) {
  const struct {
    int scans;
    const char* reason;
  } kCases[] = {
      {256, "too much decoding work (256 scans over 1024000000 blocks)"},
      {257, "too many scans"},
      {17, "too much decoding work (17 scans over 68000000 blocks)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.scans);
    const std::string file = EndOfBandRuns(c.scans);
    EXPECT_LT(file.size(), std::size_t(600) << 10);
    const JpegLayout layout = ReadJpegLayout(file);
    EXPECT_EQ(layout.scans, c.scans);
    EXPECT_EQ(layout.scanBlocks, std::uint64_t(c.scans) * 4000000);
    std::string why;
    const double before = CpuSeconds();
    EXPECT_FALSE(DecodeJpeg(file, &why));
    EXPECT_LT(CpuSeconds() - before, 0.2);
    EXPECT_EQ(why, c.reason);
  }
  // Within the budget the same kind of file is a picture, decoded at a reduced scale.
  std::string why;
  auto image = DecodeJpeg(EndOfBandRuns(16), &why);
  ASSERT_TRUE(image) << why;
  EXPECT_EQ(image->PictureWidth(), 16000);
  EXPECT_TRUE(image->Reduced());
}

TEST(JpegWorkTest, TheLayoutCountsScansAndTheBlocksTheyCover) {
  // testorig.jpg is 227 x 149, YCbCr 2x2, 1x1, 1x1: 15 x 10 MCUs of 6 blocks; the luma alone
  // is 29 x 19 blocks, each chroma 15 x 10.
  const std::string orig = CorpusFile("testorig.jpg");
  const struct {
    const char* name;
    std::string bytes;
    int scans;
    std::uint64_t blocks;
  } kCases[] = {
      {"baseline", orig, 1, 900},
      {"a scan per coefficient", Transcode(orig, true, false, ScanPerCoefficient(false)), 190,
       900 + 63 * (551 + 150 + 150)},
      {"not a JPEG", "GIF89a", 0, 0},
      {"cut after its frame", orig.substr(0, orig.find("\xFF\xDA")), 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const JpegLayout layout = ReadJpegLayout(c.bytes);
    EXPECT_EQ(layout.scans, c.scans);
    EXPECT_EQ(layout.scanBlocks, c.blocks);
    EXPECT_EQ(layout.orientation, 1);
  }
}

// ---- Upright photos ----

// `bytes` with an APP1 segment of EXIF data right after SOI: a TIFF structure in the byte
// order given whose first directory holds an Orientation of `orientation` (of `type`, with
// `count` values) after another tag.
std::string WithExif(const std::string& bytes, int orientation, bool little = true, int type = 3,
                     int count = 1) {
  auto u16 = [little](unsigned v) {
    return little ? std::string{char(v & 0xFF), char(v >> 8)}
                  : std::string{char(v >> 8), char(v & 0xFF)};
  };
  auto u32 = [&](unsigned v) {
    return little ? u16(v & 0xFFFF) + u16(v >> 16) : u16(v >> 16) + u16(v & 0xFFFF);
  };
  std::string tiff = (little ? "II" : "MM") + u16(42) + u32(8);
  tiff += u16(2);                                  // two entries
  tiff += u16(0x010F) + u16(2) + u32(4) + "Ours";  // Make
  tiff += u16(0x0112) + u16(unsigned(type)) + u32(unsigned(count)) + u16(unsigned(orientation)) +
          u16(0);
  tiff += u32(0);  // no next directory
  return bytes.substr(0, 2) + Segment(0xE1, std::string("Exif\0\0", 6) + tiff) + bytes.substr(2);
}

// A 40 x 20 picture of four flat quarters: red, green above; blue, white below.
const std::uint32_t kQuarterColours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

std::string Quarters() {
  return EncodeJpeg(40, 20, 3, 100, [](int y, unsigned char* row) {
    for (int x = 0; x < 40; ++x) {
      const std::uint32_t c = kQuarterColours[(y >= 10 ? 2 : 0) + (x >= 20 ? 1 : 0)];
      row[3 * x] = std::uint8_t(c >> 16);
      row[3 * x + 1] = std::uint8_t(c >> 8);
      row[3 * x + 2] = std::uint8_t(c);
    }
  });
}

TEST(JpegOrientationTest, EachOrientationComesOutUpright) {
  const std::string stored = Quarters();
  const PixelImage plain = DecodeJpeg(stored).value();
  // Where each stored pixel lands upright, by the EXIF definitions.
  auto upright = [&](int orientation, int x, int y, int* ux, int* uy) {
    const int w = 40, h = 20;
    switch (orientation) {
      case 2:
        *ux = w - 1 - x, *uy = y;
        break;
      case 3:
        *ux = w - 1 - x, *uy = h - 1 - y;
        break;
      case 4:
        *ux = x, *uy = h - 1 - y;
        break;
      case 5:
        *ux = y, *uy = x;
        break;
      case 6:
        *ux = h - 1 - y, *uy = x;
        break;
      case 7:
        *ux = h - 1 - y, *uy = w - 1 - x;
        break;
      case 8:
        *ux = y, *uy = w - 1 - x;
        break;
      default:
        *ux = x, *uy = y;
        break;
    }
  };
  for (int orientation = 1; orientation <= 8; ++orientation) {
    for (bool little : {true, false}) {
      SCOPED_TRACE("orientation " + std::to_string(orientation) + (little ? " II" : " MM"));
      const std::string file = WithExif(stored, orientation, little);
      EXPECT_EQ(ReadJpegLayout(file).orientation, orientation);
      std::string why;
      auto image = DecodeJpeg(file, &why);
      ASSERT_TRUE(image) << why;
      const bool turned = orientation >= 5;
      ASSERT_EQ(image->width, turned ? 20 : 40);
      ASSERT_EQ(image->height, turned ? 40 : 20);
      EXPECT_FALSE(image->Reduced());
      for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
          int ux = 0, uy = 0;
          upright(orientation, x, y, &ux, &uy);
          ASSERT_EQ(image->pixels[std::size_t(uy * image->width + ux)], plain.pixels[y * 40 + x])
              << x << "," << y;
        }
    }
  }
  // Upright, orientation 6 has blue at its top left: the stored bottom left.
  const PixelImage six = DecodeJpeg(WithExif(stored, 6)).value();
  for (int shift : {0, 8, 16})
    EXPECT_NEAR(Channel(six.pixels[5 * 20 + 2], shift), Channel(kQuarterColours[2], shift), 3);
}

TEST(JpegOrientationTest, WhatIsNoValidOrientationLeavesThePictureAsStored) {
  const std::string stored = Quarters();
  const struct {
    const char* name;
    std::string bytes;
  } kCases[] = {
      {"0", WithExif(stored, 0)},
      {"9", WithExif(stored, 9)},
      {"a LONG", WithExif(stored, 6, true, 4)},
      {"two values", WithExif(stored, 6, true, 3, 2)},
      {"cut short",
       stored.substr(0, 2) + Segment(0xE1, std::string("Exif\0\0II*\0", 10)) + stored.substr(2)},
      {"a directory beyond the end",
       stored.substr(0, 2) + Segment(0xE1, std::string("Exif\0\0II*\0\xFF\xFF\xFF\x0F", 14)) +
           stored.substr(2)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadJpegLayout(c.bytes).orientation, 1);
    std::string why;
    auto image = DecodeJpeg(c.bytes, &why);
    ASSERT_TRUE(image) << why;
    EXPECT_EQ(image->width, 40);
  }
}

TEST(JpegOrientationTest, ScaleAndBudgetFollowTheUprightSize) {
  // Stored 800 x 400, upright 400 x 800. A draw size of 100 x 200 (upright) is covered at 2/8;
  // taken as a stored size it would need 4/8.
  const std::string picture = WithExif(MakePicture(800, 400, 3), 6);
  std::string why;
  auto image = DecodeJpeg(picture, &why, DrawSize{100, 200});
  ASSERT_TRUE(image) << why;
  EXPECT_EQ(image->width, 100);
  EXPECT_EQ(image->height, 200);
  EXPECT_EQ(image->PictureWidth(), 400);
  EXPECT_EQ(image->PictureHeight(), 800);
  // Over the budget: the largest scale that fits, as for the same file stored upright, and
  // its own size upright.
  image = DecodeJpeg(WithExif(MakePicture(30000, 1700, 1), 8), &why);
  ASSERT_TRUE(image) << why;
  EXPECT_EQ(image->width, 1488);
  EXPECT_EQ(image->height, 26250);
  EXPECT_EQ(image->PictureWidth(), 1700);
  EXPECT_EQ(image->PictureHeight(), 30000);
  EXPECT_LE(image->pixels.size() * 4, kPictureBudgetBytes);
}

// ---- Decoding only what shows ----

// A screen `width` x `height` that shows a picture at its own size: centred, or from its top
// left corner.
DrawSize ShownOn(int width, int height, bool fromTopLeft = false) {
  DrawSize size;
  size.shownWidth = width;
  size.shownHeight = height;
  size.fromTopLeft = fromTopLeft;
  return size;
}

// The `width` x `height` at (left, top) of the picture, from `image` (whole or a part).
PixelImage Cut(const PixelImage& image, int left, int top, int width, int height) {
  PixelImage out;
  out.width = width;
  out.height = height;
  for (int y = top - image.top; y < top - image.top + height; ++y)
    for (int x = left - image.left; x < left - image.left + width; ++x)
      out.pixels.push_back(image.pixels[std::size_t(y) * image.width + x]);
  return out;
}

TEST(JpegPartTest, APictureAtItsOwnSizeDecodesWhatTheScreenShows) {
  const std::string picture = MakePicture(1000, 700, 3);
  const PixelImage whole = DecodeJpeg(picture).value();
  const struct {
    const char* name;
    DrawSize shown;
    bool part;
    int left, top, right, bottom;  // what must be there at least
  } kCases[] = {
      {"centred on a smaller screen", ShownOn(400, 300), true, 300, 200, 700, 500},
      {"from the top left", ShownOn(400, 300, true), true, 0, 0, 400, 300},
      {"wider than the picture", ShownOn(1200, 300), true, 0, 200, 1000, 500},
      {"the whole picture shows", ShownOn(1000, 700), false, 0, 0, 1000, 700},
      {"on a larger screen", ShownOn(1920, 1080), false, 0, 0, 1000, 700},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string why;
    auto image = DecodeJpeg(picture, &why, c.shown);
    ASSERT_TRUE(image) << why;
    EXPECT_EQ(image->part, c.part);
    EXPECT_FALSE(image->Reduced());
    EXPECT_EQ(image->PictureWidth(), 1000);
    EXPECT_EQ(image->PictureHeight(), 700);
    EXPECT_LE(image->left, c.left);
    EXPECT_LE(image->top, c.top);
    EXPECT_GE(image->left + image->width, c.right);
    EXPECT_GE(image->top + image->height, c.bottom);
    if (c.part) {
      EXPECT_LT(image->pixels.size(), whole.pixels.size() * 2 / 3);
    }
    // What shows has the whole decode's pixels. (The part's first stored column, at an iMCU's
    // edge, is filtered without its left neighbour; it lies in the margin that never shows.)
    const int w = c.right - c.left, h = c.bottom - c.top;
    EXPECT_EQ(MaxDifference(Cut(*image, c.left, c.top, w, h), Cut(whole, c.left, c.top, w, h)), 0);
  }
}

TEST(JpegPartTest, ThePartOfATurnedPictureIsTheUprightPictureShown) {
  // Stored 700 x 1000 and turned by each orientation: the part that a 300 x 200 screen shows of
  // the upright picture, with the pixels the whole upright decode has there.
  const std::string stored = MakePicture(700, 1000, 3);
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    const std::string file = WithExif(stored, orientation);
    const PixelImage whole = DecodeJpeg(file).value();
    std::string why;
    auto image = DecodeJpeg(file, &why, ShownOn(300, 200));
    ASSERT_TRUE(image) << why;
    ASSERT_TRUE(image->part);
    EXPECT_EQ(image->PictureWidth(), whole.width);
    EXPECT_EQ(image->PictureHeight(), whole.height);
    const int middleX = (whole.width - 300) / 2, middleY = (whole.height - 200) / 2;
    EXPECT_LE(image->left, middleX);
    EXPECT_LE(image->top, middleY);
    EXPECT_GE(image->left + image->width, middleX + 300);
    EXPECT_GE(image->top + image->height, middleY + 200);
    EXPECT_EQ(MaxDifference(Cut(*image, middleX, middleY, 300, 200),
                            Cut(whole, middleX, middleY, 300, 200)),
              0);
  }
}

TEST(JpegPartTest, ForASlideOnlyTheRowsAndColumnsThatShowAreKept) {
  const std::string picture = MakePicture(1000, 700, 3);
  const PixelImage whole = DecodeJpeg(picture).value();
  DrawSize slide = ShownOn(400, 300);
  slide.sliding = true;
  std::string why;
  auto image = DecodeJpeg(picture, &why, slide);
  ASSERT_TRUE(image) << why;
  EXPECT_FALSE(image->part);
  EXPECT_FALSE(image->Reduced());
  EXPECT_EQ(image->width, 1000);
  EXPECT_EQ(image->slideRows, 300);
  EXPECT_EQ(image->slideColumns, 400);
  EXPECT_EQ(image->pixels.size(), std::size_t(300 * 1000 + 400 * 400));
  for (int y = 0; y < 700; ++y)
    for (int x = 0; x < (y < 300 ? 1000 : 400); ++x)
      ASSERT_EQ(image->Row(y)[x], whole.pixels[std::size_t(y) * 1000 + std::size_t(x)])
          << x << "," << y;
  // Copied onto a surface, a row past the first ones draws only what it kept.
  Surface surface;
  surface.Resize(1000, 700);
  surface.Fill(surface.Bounds(), 0x123456);
  surface.Copy(*image, Rect{0, 0, 1000, 700}, 0, 0, surface.Bounds());
  EXPECT_EQ(surface.Pixels()[std::size_t(500) * 1000 + 399],
            whole.pixels[std::size_t(500) * 1000 + 399]);
  EXPECT_EQ(surface.Pixels()[std::size_t(500) * 1000 + 400], 0x123456u);
  // Kept back on the surface and copied out from the picture, the same as drawn.
  Surface later;
  later.Resize(1000, 700);
  later.Fill(later.Bounds(), 0x123456);
  auto shared = std::make_shared<PixelImage>(*image);
  later.DrawLater(shared, Rect{0, 0, 1000, 700}, Rect{0, 0, 1000, 700}, later.Bounds());
  std::vector<std::uint32_t> copied(std::size_t(1000) * 700);
  later.CopyShown(later.Bounds(), copied.data(), 1000);
  EXPECT_TRUE(std::equal(copied.begin(), copied.end(), surface.Pixels()));
  // A picture that a slide shows whole one way is kept whole.
  slide = ShownOn(1000, 300);
  slide.sliding = true;
  EXPECT_EQ(MaxDifference(DecodeJpeg(picture, nullptr, slide).value(), whole), 0);
}

}  // namespace
}  // namespace platform::graphics
