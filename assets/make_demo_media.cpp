// make_demo_media <out-folder>: writes the demo pictures (24-bit bitmaps and baseline JPEGs)
// and sounds (wave and MIDI) that the demo and the end-to-end tests install. Everything is
// drawn by the code below, and the same bytes come out on every run.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
// clang-format off
#include <jpeglib.h>
// clang-format on
#include <png.h>

#include "assets/demo_sounds.h"
#include "platform/base/files.h"

namespace {

using demo_media::SineTurns;

struct Color {
  double r = 0, g = 0, b = 0;  // 0 to 255
};

Color Mix(Color a, Color b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

double Clamp01(double v) {
  return v < 0 ? 0 : (v > 1 ? 1 : v);
}

// Deterministic pseudo-random numbers for scattering stars, bubbles and flowers. Draw at most
// one number per full expression: the order in which a call's arguments are evaluated differs
// between compilers.
class Scatter {
 public:
  explicit Scatter(std::uint32_t seed) : state_(seed) {}
  double Next() {  // [0, 1)
    state_ = state_ * 1664525u + 1013904223u;
    return double(state_ >> 8) / double(1u << 24);
  }
  double Between(double lo, double hi) { return lo + (hi - lo) * Next(); }

 private:
  std::uint32_t state_;
};

// An RGB picture, top row first, 8 bits per channel.
class Picture {
 public:
  Picture(int width, int height)
      : width_(width), height_(height), rgb_(size_t(width) * size_t(height) * 3, 0) {}

  int width() const { return width_; }
  int height() const { return height_; }
  const unsigned char* Row(int y) const { return rgb_.data() + size_t(y) * width_ * 3; }

  // Sets every pixel from `shade(x, y)`, x and y measured from 0 to 1 across the picture.
  void Fill(const std::function<Color(double, double)>& shade) {
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x)
        Blend(x, y, shade((x + 0.5) / width_, (y + 0.5) / height_), 1.0);
  }

  void Blend(int x, int y, Color c, double alpha) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || alpha <= 0) return;
    alpha = Clamp01(alpha);
    unsigned char* p = rgb_.data() + (size_t(y) * width_ + x) * 3;
    const double channels[3] = {c.r, c.g, c.b};
    for (int i = 0; i < 3; ++i) {
      const double v = p[i] + (channels[i] - p[i]) * alpha;
      p[i] = static_cast<unsigned char>(std::floor(std::min(255.0, std::max(0.0, v)) + 0.5));
    }
  }

  // A disc with a soft one-pixel edge, in pixel units.
  void Disc(double cx, double cy, double radius, Color c, double opacity) {
    Around(cx, cy, radius + 1, c,
           [&](double dx, double dy) { return opacity * Clamp01(radius - Length(dx, dy) + 0.5); });
  }

  // A disc less the part that a second disc, its centre offset by (sx, sy), covers: a
  // crescent moon.
  void Crescent(double cx, double cy, double radius, double sx, double sy, double shadowRadius,
                Color c) {
    Around(cx, cy, radius + 1, c, [&](double dx, double dy) {
      return Clamp01(radius - Length(dx, dy) + 0.5) *
             (1.0 - Clamp01(shadowRadius - Length(dx - sx, dy - sy) + 0.5));
    });
  }

  // A glow that fades from `strength` at the centre to nothing at `radius`.
  void Glow(double cx, double cy, double radius, Color c, double strength) {
    Around(cx, cy, radius, c, [&](double dx, double dy) {
      const double t = 1.0 - Length(dx, dy) / radius;
      return t > 0 ? strength * t * t : 0.0;
    });
  }

  // Land below the ridge `ridge(x)` (pixels from the top for column x), shaded from `top` at
  // the ridge to `bottom` at the lower edge, with an anti-aliased skyline.
  void Land(const std::function<double(double)>& ridge, Color top, Color bottom) {
    for (int x = 0; x < width_; ++x) {
      const double edge = ridge(x + 0.5);
      for (int y = std::max(0, int(std::floor(edge))); y < height_; ++y) {
        const double cover = Clamp01(y + 1.0 - edge);
        const double depth = Clamp01((y - edge) / std::max(1.0, height_ - edge));
        Blend(x, y, Mix(top, bottom, depth), cover);
      }
    }
  }

  void Rect(double x0, double y0, double x1, double y1, Color c) {
    for (int y = std::max(0, int(y0)); y < std::min(height_, int(y1)); ++y)
      for (int x = std::max(0, int(x0)); x < std::min(width_, int(x1)); ++x) Blend(x, y, c, 1.0);
  }

 private:
  static double Length(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

  // Blends `c` into the square of half-side `reach` around (cx, cy), each pixel by
  // alpha(offset of the pixel's centre from (cx, cy)).
  template <typename Alpha>
  void Around(double cx, double cy, double reach, Color c, Alpha alpha) {
    const int x0 = std::max(0, int(std::floor(cx - reach)));
    const int x1 = std::min(width_ - 1, int(std::ceil(cx + reach)));
    const int y0 = std::max(0, int(std::floor(cy - reach)));
    const int y1 = std::min(height_ - 1, int(std::ceil(cy + reach)));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) Blend(x, y, c, alpha(x + 0.5 - cx, y + 0.5 - cy));
  }

  int width_;
  int height_;
  std::vector<unsigned char> rgb_;
};

// A three-stop vertical gradient: `a` at the top, `b` at `middle`, `c` at the bottom.
Color Gradient3(Color a, Color b, Color c, double middle, double y) {
  return y < middle ? Mix(a, b, y / middle) : Mix(b, c, (y - middle) / (1 - middle));
}

// A cosine palette: smooth, cycling colours along t.
Color Palette(double t) {
  return {127.5 + 127.5 * SineTurns(t + 0.25), 127.5 + 127.5 * SineTurns(t + 0.25 - 0.33),
          127.5 + 127.5 * SineTurns(t + 0.25 - 0.67)};
}

// A ridge of rolling hills: a base line with two waves on it, in pixels.
std::function<double(double)> Hills(double base, double amp1, double period1, double amp2,
                                    double period2, double phase) {
  return [=](double x) {
    return base + amp1 * SineTurns(x / period1 + phase) + amp2 * SineTurns(x / period2 + 2 * phase);
  };
}

Picture SunriseOfSize(int width, int height) {
  Picture p(width, height);
  const double w = p.width(), h = p.height();
  p.Fill([](double, double y) {
    return Gradient3({38, 56, 128}, {236, 142, 112}, {255, 206, 128}, 0.58, y);
  });
  p.Glow(0.66 * w, 0.6 * h, 0.45 * w, {255, 224, 160}, 0.55);
  p.Disc(0.66 * w, 0.6 * h, 0.065 * w, {255, 242, 196}, 1.0);
  p.Land(Hills(0.62 * h, 0.035 * h, 0.6 * w, 0.015 * h, 0.23 * w, 0.1), {160, 112, 150},
         {130, 100, 140});
  p.Land(Hills(0.72 * h, 0.045 * h, 0.45 * w, 0.02 * h, 0.17 * w, 0.6), {92, 116, 96},
         {70, 98, 80});
  p.Land(Hills(0.84 * h, 0.05 * h, 0.7 * w, 0.018 * h, 0.13 * w, 0.35), {52, 92, 58}, {26, 58, 36});
  return p;
}

Picture Sunrise() {
  return SunriseOfSize(1920, 1080);
}

// The pictures below were first drawn at a smaller size; `s` scales their pixel measures.
Picture Waves(int width, int height) {
  Picture p(width, height);
  const double w = p.width(), h = p.height(), s = h / 480.0;
  p.Fill([](double, double y) { return Mix({200, 232, 240}, {150, 200, 225}, y); });
  const int bands = 8;
  for (int k = 0; k < bands; ++k) {
    const double t = double(k) / (bands - 1);
    const Color crest = Mix({120, 200, 210}, {20, 60, 120}, t);
    const Color trough = Mix({70, 160, 190}, {10, 30, 80}, t);
    const double base = h * (0.18 + 0.1 * k);
    p.Land(Hills(base, (9 + 2 * k) * s, w / (1.5 + 0.4 * k), 4 * s, w / (5.0 + k), 0.13 * k), crest,
           trough);
  }
  return p;
}

Picture Circles(int width, int height) {
  Picture p(width, height);
  const double w = p.width(), h = p.height(), s = w / 800.0;
  p.Fill([](double x, double y) {
    return Mix(Mix({22, 20, 46}, {64, 22, 64}, y), {30, 40, 70}, 0.4 * x);
  });
  Scatter scatter(20240611);
  for (int i = 0; i < 42; ++i) {
    const double x = scatter.Between(0, w), y = scatter.Between(0, h);
    const double r = scatter.Between(14, 90) * s;
    const Color c = Mix(Palette(scatter.Between(0.55, 1.05)), {255, 255, 255}, 0.25);
    p.Glow(x, y, r * 1.6, c, 0.18);
    p.Disc(x, y, r, c, scatter.Between(0.22, 0.5));
  }
  return p;
}

Picture Stripes() {
  Picture p(301, 201);  // odd sizes on purpose: bitmap rows need padding
  p.Fill([](double x, double y) {
    const double along = x * 1.5 + y;
    const double soft = 0.5 + 0.5 * SineTurns(along * 9);
    return Mix(Palette(along * 0.6), {250, 246, 236}, 0.35 * soft);
  });
  return p;
}

Picture Meadow(int width, int height) {
  Picture p(width, height);
  const double w = p.width(), h = p.height(), s = w / 1024.0;
  p.Fill([](double, double y) { return Mix({96, 160, 232}, {206, 232, 250}, y / 0.7); });
  p.Glow(0.16 * w, 0.16 * h, 0.2 * w, {255, 250, 220}, 0.6);
  p.Disc(0.16 * w, 0.16 * h, 0.045 * w, {255, 252, 230}, 1.0);
  Scatter scatter(7);
  const double clouds[][2] = {{0.45, 0.14}, {0.78, 0.22}, {0.3, 0.3}};
  for (const auto& cloud : clouds) {
    for (int i = 0; i < 9; ++i) {
      const double x = (cloud[0] + scatter.Between(-0.07, 0.07)) * w;
      const double y = (cloud[1] + scatter.Between(-0.02, 0.02)) * h;
      p.Disc(x, y, scatter.Between(0.025, 0.05) * w, {252, 252, 255}, 0.85);
    }
  }
  p.Land(Hills(0.6 * h, 0.04 * h, 0.8 * w, 0.012 * h, 0.2 * w, 0.2), {120, 176, 96}, {96, 150, 80});
  p.Land(Hills(0.74 * h, 0.05 * h, 0.55 * w, 0.01 * h, 0.15 * w, 0.7), {92, 160, 64},
         {52, 112, 40});
  // A tree on the near hill.
  const double treeX = 0.72 * w, groundY = 0.7 * h;
  p.Rect(treeX - 0.008 * w, groundY - 0.14 * h, treeX + 0.008 * w, groundY + 0.02 * h,
         {96, 64, 40});
  for (int i = 0; i < 7; ++i) {
    const double x = treeX + scatter.Between(-0.045, 0.045) * w;
    const double y = groundY - 0.16 * h + scatter.Between(-0.05, 0.04) * h;
    p.Disc(x, y, scatter.Between(0.03, 0.045) * w, Mix({40, 110, 40}, {70, 140, 50}, i / 6.0), 1.0);
  }
  const int flowers = int(160 * s * s);
  for (int i = 0; i < flowers; ++i) {
    const double x = scatter.Between(0, w), y = scatter.Between(0.82, 1.0) * h;
    const Color petals[] = {{250, 240, 110}, {250, 250, 250}, {240, 120, 160}, {180, 140, 240}};
    p.Disc(x, y, scatter.Between(1.5, 3.5) * s, petals[i % 4], 0.95);
  }
  return p;
}

Picture Dusk() {
  Picture p(320, 240);  // the small one: an island in the middle of the screen
  const double w = p.width(), h = p.height();
  p.Fill([](double, double y) { return Mix({18, 20, 62}, {128, 64, 112}, y); });
  Scatter scatter(1999);
  for (int i = 0; i < 70; ++i) {
    const double x = scatter.Between(0, w), y = scatter.Between(0, 0.6) * h;
    const double radius = scatter.Between(0.4, 1.1);
    const double brightness = scatter.Between(0.5, 1.0);
    p.Disc(x, y, radius, {255, 255, 240}, brightness);
  }
  p.Glow(0.76 * w, 0.24 * h, 40, {240, 236, 200}, 0.3);
  p.Crescent(0.76 * w, 0.24 * h, 17, 7, -4, 15, {246, 242, 214});
  p.Land(Hills(0.7 * h, 10, 0.9 * w, 4, 0.25 * w, 0.4), {40, 30, 70}, {30, 22, 52});
  p.Land(Hills(0.82 * h, 8, 0.6 * w, 3, 0.2 * w, 0.8), {20, 16, 40}, {10, 8, 24});
  return p;
}

Picture Lanterns(int width, int height) {
  Picture p(width, height);
  const double w = p.width(), h = p.height(), s = w / 600.0;
  p.Fill([](double, double y) { return Mix({10, 14, 40}, {40, 30, 80}, y); });
  Scatter scatter(4242);
  for (int i = 0; i < 28; ++i) {
    const double x = scatter.Between(0.05, 0.95) * w, y = scatter.Between(0.05, 0.95) * h;
    const double r = (6 + 22 * (y / h)) * s;  // nearer ones lower and larger
    const Color c = Mix({255, 180, 80}, {255, 120, 60}, scatter.Next());
    p.Glow(x, y, r * 4, c, 0.35);
    p.Disc(x, y, r, Mix(c, {255, 240, 200}, 0.5), 0.95);
  }
  p.Land(Hills(0.93 * h, 8 * s, 0.7 * w, 3 * s, 0.2 * w, 0.5), {8, 10, 24}, {4, 4, 12});
  return p;
}

void PutLe16(std::string& out, std::uint32_t v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}
void PutLe32(std::string& out, std::uint32_t v) {
  PutLe16(out, v & 0xFFFF);
  PutLe16(out, v >> 16);
}

// A 24-bit uncompressed Windows bitmap: file header, 40-byte info header, rows bottom-up in
// blue-green-red order, each padded to a multiple of four bytes.
std::string EncodeBmp(const Picture& p) {
  const std::uint32_t rowBytes = (std::uint32_t(p.width()) * 3 + 3) & ~3u;
  const std::uint32_t imageBytes = rowBytes * std::uint32_t(p.height());
  std::string out = "BM";
  PutLe32(out, 14 + 40 + imageBytes);
  PutLe32(out, 0);        // two reserved words
  PutLe32(out, 14 + 40);  // offset of the pixels
  PutLe32(out, 40);
  PutLe32(out, std::uint32_t(p.width()));
  PutLe32(out, std::uint32_t(p.height()));  // positive: bottom-up
  PutLe16(out, 1);                          // planes
  PutLe16(out, 24);                         // bits per pixel
  PutLe32(out, 0);                          // no compression
  PutLe32(out, imageBytes);
  PutLe32(out, 2835);  // 72 dots per inch, in dots per metre
  PutLe32(out, 2835);
  PutLe32(out, 0);  // no palette
  PutLe32(out, 0);
  for (int y = p.height() - 1; y >= 0; --y) {
    const unsigned char* row = p.Row(y);
    const size_t start = out.size();
    for (int x = 0; x < p.width(); ++x) {
      out += char(row[x * 3 + 2]);
      out += char(row[x * 3 + 1]);
      out += char(row[x * 3]);
    }
    out.append(rowBytes - (out.size() - start), '\0');
  }
  return out;
}

// libjpeg reports fatal errors through error_exit, which must not return; it jumps back to
// RunCompress, across libjpeg's own C frames only.
struct JpegJob {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  std::jmp_buf jump;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
};

void OnJpegError(j_common_ptr cinfo) {
  JpegJob* job = static_cast<JpegJob*>(cinfo->client_data);
  std::longjmp(job->jump, 1);
}

// Only C objects live in this frame, so the jump back leaves nothing undone.
bool RunCompress(JpegJob* job, const Picture* p, int quality) {
  job->cinfo.err = jpeg_std_error(&job->errors);
  job->errors.error_exit = OnJpegError;
  job->cinfo.client_data = job;
  if (setjmp(job->jump)) {
    jpeg_destroy_compress(&job->cinfo);
    return false;
  }
  jpeg_create_compress(&job->cinfo);
  jpeg_mem_dest(&job->cinfo, &job->buffer, &job->size);
  job->cinfo.image_width = JDIMENSION(p->width());
  job->cinfo.image_height = JDIMENSION(p->height());
  job->cinfo.input_components = 3;
  job->cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&job->cinfo);
  jpeg_set_quality(&job->cinfo, quality, TRUE);
  jpeg_start_compress(&job->cinfo, TRUE);
  while (job->cinfo.next_scanline < job->cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(p->Row(int(job->cinfo.next_scanline)));
    jpeg_write_scanlines(&job->cinfo, &row, 1);
  }
  jpeg_finish_compress(&job->cinfo);
  jpeg_destroy_compress(&job->cinfo);
  return true;
}

// A baseline JPEG (libjpeg's defaults: Huffman coded, 4:2:0).
bool EncodeJpeg(const Picture& p, int quality, std::string& out) {
  JpegJob job{};
  const bool ok = RunCompress(&job, &p, quality);
  if (ok) out.assign(reinterpret_cast<const char*>(job.buffer), job.size);
  std::free(job.buffer);
  return ok;
}

struct DemoPicture {
  const char* name;
  Picture (*draw)();
};

int Run(const std::string& folder) {
  if (!platform::MakeDirectories(folder)) {
    std::fprintf(stderr, "make_demo_media: cannot create %s: %s\n", folder.c_str(),
                 std::strerror(errno));
    return 1;
  }
  auto write = [&](const std::string& name, const std::string& bytes) {
    const std::string path = platform::JoinPath(folder, name);
    if (!platform::ReplaceFileAtomically(path, bytes)) {
      std::fprintf(stderr, "make_demo_media: cannot write %s: %s\n", path.c_str(),
                   std::strerror(errno));
      return false;
    }
    return true;
  };

  // Most fill a 1920 x 1080 screen at their own size; stripes (odd-sized) and dusk (small)
  // leave the background around them, so the modes still show their differences.
  const DemoPicture pictures[] = {
      {"sunrise.jpg", Sunrise},
      {"waves.bmp", [] { return Waves(1920, 1080); }},
      {"circles.jpg", [] { return Circles(2560, 1440); }},
      {"stripes.bmp", Stripes},
      {"meadow.jpg", [] { return Meadow(2048, 1536); }},
      {"dusk.bmp", Dusk},
      {"lanterns.jpg", [] { return Lanterns(1920, 2560); }},
  };
  for (const DemoPicture& demo : pictures) {
    const Picture p = demo.draw();
    const std::string name = demo.name;
    std::string bytes;
    if (name.ends_with(".jpg")) {
      if (!EncodeJpeg(p, 90, bytes)) {
        std::fprintf(stderr, "make_demo_media: cannot encode %s\n", demo.name);
        return 1;
      }
    } else {
      bytes = EncodeBmp(p);
    }
    if (!write(name, bytes)) return 1;
    std::printf("%s: %dx%d picture, %zu bytes\n", platform::JoinPath(folder, name).c_str(),
                p.width(), p.height(), bytes.size());
  }
  for (const demo_media::DemoSound& sound : demo_media::MakeDemoSounds()) {
    if (!write(sound.name, sound.bytes)) return 1;
    std::printf("%s: %lld ms sound, %zu bytes\n", platform::JoinPath(folder, sound.name).c_str(),
                static_cast<long long>(sound.lengthMs), sound.bytes.size());
  }
  return 0;
}

// Large photographs for the benchmarks: `count` sunrises of `width` x `height` as JPEG.
int RunPhotos(const std::string& folder, int count, int width, int height) {
  if (count < 1 || width < 1 || height < 1 || width > 16384 || height > 16384) return 2;
  if (!platform::MakeDirectories(folder)) return 1;
  const Picture p = SunriseOfSize(width, height);
  std::string bytes;
  if (!EncodeJpeg(p, 90, bytes)) return 1;
  for (int i = 1; i <= count; ++i) {
    const std::string path = platform::JoinPath(folder, "photo" + std::to_string(i) + ".jpg");
    if (!platform::ReplaceFileAtomically(path, bytes)) return 1;
    std::printf("%s: %dx%d picture, %zu bytes\n", path.c_str(), width, height, bytes.size());
  }
  return 0;
}

// The programs' icon: a sunrise over hills in a rounded light frame, the corners transparent,
// as RGBA PNGs of the usual icon sizes in `folder`/NxN/apps/vistaloop.png.
bool WriteIcon(const std::string& path, int size) {
  const Picture scene = SunriseOfSize(size, size);
  const double half = size / 2.0, corner = 0.2 * size;
  const double border = std::max(1.0, size / 14.0);
  // Signed distance from a point to a rounded square centred in the icon, `inset` inside its
  // edge: negative inside.
  auto distance = [&](double x, double y, double inset) {
    const double r = std::max(0.5, corner - inset);
    const double qx = std::fabs(x - half) - (half - inset - r);
    const double qy = std::fabs(y - half) - (half - inset - r);
    const double outside =
        std::sqrt(std::max(qx, 0.0) * std::max(qx, 0.0) + std::max(qy, 0.0) * std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - r;
  };
  const Color frame{244, 238, 226}, rim{70, 62, 96};
  std::vector<unsigned char> rgba(size_t(size) * size_t(size) * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double cx = x + 0.5, cy = y + 0.5;
      const double cover = Clamp01(0.5 - distance(cx, cy, 0));
      const double inner = Clamp01(0.5 - distance(cx, cy, border));
      const double edge = Clamp01(0.5 - distance(cx, cy, std::max(1.0, size / 64.0)));
      const unsigned char* px = scene.Row(y) + size_t(x) * 3;
      const Color picture{double(px[0]), double(px[1]), double(px[2])};
      const Color c = Mix(Mix(rim, frame, edge), picture, inner);
      unsigned char* out = rgba.data() + (size_t(y) * size + x) * 4;
      out[0] = static_cast<unsigned char>(std::floor(c.r + 0.5));
      out[1] = static_cast<unsigned char>(std::floor(c.g + 0.5));
      out[2] = static_cast<unsigned char>(std::floor(c.b + 0.5));
      out[3] = static_cast<unsigned char>(std::floor(255 * cover + 0.5));
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(size);
  image.height = png_uint_32(size);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t bytes = 0;
  if (!png_image_write_get_memory_size(image, bytes, 0, rgba.data(), 0, nullptr)) return false;
  std::string encoded(bytes, '\0');
  if (!png_image_write_to_memory(&image, encoded.data(), &bytes, 0, rgba.data(), 0, nullptr))
    return false;
  encoded.resize(bytes);
  return platform::ReplaceFileAtomically(path, encoded);
}

int RunIcons(const std::string& folder) {
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    const std::string dir =
        platform::JoinPath(folder, std::to_string(size) + "x" + std::to_string(size) + "/apps");
    const std::string path = platform::JoinPath(dir, "vistaloop.png");
    if (!platform::MakeDirectories(dir) || !WriteIcon(path, size)) {
      std::fprintf(stderr, "make_demo_media: cannot write %s: %s\n", path.c_str(),
                   std::strerror(errno));
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool photos = argc == 6 && std::string(argv[1]) == "--photos";
  const bool icons = argc == 3 && std::string(argv[1]) == "--icons" && argv[2][0] != '\0';
  if (!photos && !icons && (argc != 2 || argv[1][0] == '\0')) {
    std::fprintf(stderr,
                 "usage: make_demo_media <out-folder>\n"
                 "       make_demo_media --photos <out-folder> <count> <width> <height>\n"
                 "       make_demo_media --icons <out-folder>\n");
    return 2;
  }
  try {
    if (icons) return RunIcons(argv[2]);
    if (photos)
      return RunPhotos(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    return Run(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_demo_media: %s\n", e.what());
    return 1;
  }
}
