#include "platform/graphics/surface.h"

#include <pixman.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace platform {

Rect Rect::Intersect(const Rect& o) const {
  Rect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
         std::min(bottom, o.bottom)};
  if (r.Empty()) return Rect{};
  return r;
}

struct Region::Impl {
  pixman_region32_t region;
  Impl() { pixman_region32_init(&region); }
  ~Impl() { pixman_region32_fini(&region); }
};

Region::Region() : impl_(std::make_unique<Impl>()) {}
Region::~Region() = default;

void Region::Add(const Rect& r) {
  if (r.Empty()) return;
  pixman_region32_union_rect(&impl_->region, &impl_->region, r.left, r.top, unsigned(r.Width()),
                             unsigned(r.Height()));
}

void Region::Clear() {
  pixman_region32_fini(&impl_->region);
  pixman_region32_init(&impl_->region);
}

bool Region::Empty() const {
  return !pixman_region32_not_empty(&impl_->region);
}

Rect Region::Bounds() const {
  const pixman_box32_t* b = pixman_region32_extents(&impl_->region);
  return Rect{b->x1, b->y1, b->x2, b->y2};
}

std::vector<Rect> Region::Rects() const {
  int n = 0;
  const pixman_box32_t* boxes = pixman_region32_rectangles(&impl_->region, &n);
  std::vector<Rect> out;
  out.reserve(size_t(n));
  for (int i = 0; i < n; ++i)
    out.push_back(Rect{boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2});
  return out;
}

struct Surface::Native {
  pixman_image_t* image = nullptr;
  ~Native() {
    if (image) pixman_image_unref(image);
  }
};

Surface::Surface() : native_(std::make_unique<Native>()) {}
Surface::~Surface() = default;

void Surface::Resize(int width, int height) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  if (native_->image) pixman_image_unref(native_->image);
  native_->image = nullptr;
  Allocate();
  EnsureImage();
}

void Surface::Allocate() {
  const size_t count = size_t(width_) * size_t(height_);
  data_ = store_ && count ? store_->Allocate(width_, height_) : nullptr;
  if (data_) {
    pixels_.clear();
    pixels_.shrink_to_fit();
    return;
  }
  pixels_.assign(count, 0);
  data_ = pixels_.data();
}

void Surface::UseStore(std::shared_ptr<PixelStore> store) {
  if (store == store_) return;
  const size_t count = size_t(width_) * size_t(height_);
  // What the surface shows moves along; from the own memory without a third copy.
  std::vector<std::uint32_t> kept;
  if (store_)
    kept.assign(data_, data_ + count);
  else
    kept.swap(pixels_);
  if (native_->image) pixman_image_unref(native_->image);
  native_->image = nullptr;
  store_ = std::move(store);
  Allocate();
  if (count) std::copy(kept.begin(), kept.end(), data_);
  EnsureImage();
}

void Surface::EnsureImage() {
  if (native_->image || width_ == 0 || height_ == 0) return;
  native_->image = pixman_image_create_bits(PIXMAN_x8r8g8b8, width_, height_, data_, width_ * 4);
}

void Surface::Fill(const Rect& area, std::uint32_t xrgb) {
  Rect r = area.Intersect(Bounds());
  if (r.Empty()) return;
  for (int y = r.top; y < r.bottom; ++y)
    std::fill_n(data_ + size_t(y) * size_t(width_) + size_t(r.left), r.Width(), xrgb);
}

namespace {

pixman_image_t* WrapImage(const PixelImage& image) {
  // pixman only reads the source; the pixels stay immutable.
  return pixman_image_create_bits(PIXMAN_x8r8g8b8, image.width, image.height,
                                  const_cast<std::uint32_t*>(image.pixels.data()), image.width * 4);
}

// pixman's 16.16 coordinates reach 32767; beyond that we scale ourselves.
constexpr std::int64_t kPixmanLimit = 30000;

}  // namespace

void Surface::DrawScaled(const PixelImage& image, const Rect& dest, const Rect& clip) {
  if (image.width <= 0 || image.height <= 0 || dest.Empty()) return;
  Rect area = dest.Intersect(clip).Intersect(Bounds());
  if (area.Empty()) return;
  if (dest.Width() == image.width && dest.Height() == image.height) {
    Copy(image, Rect{0, 0, image.width, image.height}, dest.left, dest.top, area);
    return;
  }
  std::int64_t offX = std::int64_t(area.left) - dest.left;
  std::int64_t offY = std::int64_t(area.top) - dest.top;
  if (dest.Width() < kPixmanLimit && dest.Height() < kPixmanLimit && offX < kPixmanLimit &&
      offY < kPixmanLimit && image.width < kPixmanLimit && image.height < kPixmanLimit) {
    pixman_image_t* src = WrapImage(image);
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(double(image.width) / dest.Width()),
                                pixman_double_to_fixed(double(image.height) / dest.Height()));
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, native_->image, int(offX), int(offY), 0,
                             0, area.left, area.top, area.Width(), area.Height());
    pixman_image_unref(src);
    return;
  }
  // Very large destinations: nearest pixel, only where the destination is visible.
  for (int y = area.top; y < area.bottom; ++y) {
    std::int64_t sy = (std::int64_t(y - dest.top) * image.height) / dest.Height();
    sy = std::clamp<std::int64_t>(sy, 0, image.height - 1);
    const std::uint32_t* row = &image.pixels[size_t(sy) * size_t(image.width)];
    std::uint32_t* out = data_ + size_t(y) * size_t(width_);
    for (int x = area.left; x < area.right; ++x) {
      std::int64_t sx = (std::int64_t(x - dest.left) * image.width) / dest.Width();
      out[x] = row[std::clamp<std::int64_t>(sx, 0, image.width - 1)];
    }
  }
}

void Surface::Copy(const PixelImage& image, const Rect& source, int x, int y, const Rect& clip) {
  Rect src = source.Intersect(Rect{0, 0, image.width, image.height});
  if (src.Empty()) return;
  // Where the source rectangle lands, then what of it is visible.
  std::int64_t dx = std::int64_t(x) + (src.left - source.left);
  std::int64_t dy = std::int64_t(y) + (src.top - source.top);
  std::int64_t l = std::max<std::int64_t>({dx, clip.left, 0});
  std::int64_t t = std::max<std::int64_t>({dy, clip.top, 0});
  std::int64_t r = std::min<std::int64_t>({dx + src.Width(), clip.right, width_});
  std::int64_t b = std::min<std::int64_t>({dy + src.Height(), clip.bottom, height_});
  if (r <= l || b <= t) return;
  for (std::int64_t row = t; row < b; ++row) {
    const std::uint32_t* from = &image.pixels[size_t(src.top + (row - dy)) * size_t(image.width) +
                                              size_t(src.left + (l - dx))];
    std::memcpy(data_ + size_t(row) * size_t(width_) + size_t(l), from, size_t(r - l) * 4);
  }
}

PixelImage Surface::ToImage() const {
  PixelImage out;
  out.width = width_;
  out.height = height_;
  out.pixels.assign(data_, data_ + size_t(width_) * size_t(height_));
  return out;
}

std::shared_ptr<const PixelImage> PrefilterFor(const std::shared_ptr<const PixelImage>& image,
                                               int width, int height) {
  if (!image || width <= 0 || height <= 0) return image;
  int fx = std::max(1, image->width / (2 * width));
  int fy = std::max(1, image->height / (2 * height));
  if (fx == 1 && fy == 1) return image;  // bilinear alone is good down to one half
  int w = image->width / fx, h = image->height / fy;
  auto out = std::make_shared<PixelImage>();
  out->width = w;
  out->height = h;
  out->pixels.resize(size_t(w) * size_t(h));
  const std::uint32_t n = std::uint32_t(fx) * std::uint32_t(fy);
  std::vector<std::uint32_t> r(static_cast<size_t>(w)), g(static_cast<size_t>(w)),
      b(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    std::fill(r.begin(), r.end(), 0u);
    std::fill(g.begin(), g.end(), 0u);
    std::fill(b.begin(), b.end(), 0u);
    for (int k = 0; k < fy; ++k) {
      const std::uint32_t* row = &image->pixels[size_t(y * fy + k) * size_t(image->width)];
      for (int x = 0; x < w; ++x) {
        const std::uint32_t* p = row + size_t(x) * size_t(fx);
        std::uint32_t sr = 0, sg = 0, sb = 0;
        for (int j = 0; j < fx; ++j) {
          sr += (p[j] >> 16) & 255;
          sg += (p[j] >> 8) & 255;
          sb += p[j] & 255;
        }
        r[size_t(x)] += sr;
        g[size_t(x)] += sg;
        b[size_t(x)] += sb;
      }
    }
    std::uint32_t* dst = &out->pixels[size_t(y) * size_t(w)];
    for (int x = 0; x < w; ++x)
      dst[x] = ((r[size_t(x)] / n) << 16) | ((g[size_t(x)] / n) << 8) | (b[size_t(x)] / n);
  }
  return out;
}

}  // namespace platform
