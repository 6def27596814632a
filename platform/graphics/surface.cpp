#include "platform/graphics/surface.h"

#include <pixman.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

#include "platform/graphics/shrink.h"

namespace platform {

// The region must stay the first member: Region::Native() hands out the address of the Impl as a
// pixman_region32_t*.
struct Region::Impl {
  pixman_region32_t region;
  Impl() { pixman_region32_init(&region); }
  ~Impl() { pixman_region32_fini(&region); }
};

Region::Region() : impl_(std::make_unique<Impl>()) {}
Region::~Region() = default;

void Region::Add(const Rect& r) {
  if (r.Empty()) return;
  // Into a new region: pixman empties its destination when it runs out of memory.
  pixman_region32_t grown;
  pixman_region32_init(&grown);
  if (!pixman_region32_union_rect(&grown, &impl_->region, r.left, r.top, unsigned(r.Width()),
                                  unsigned(r.Height()))) {
    pixman_region32_fini(&grown);
    throw std::bad_alloc();
  }
  pixman_region32_fini(&impl_->region);
  // A plain struct copy takes over the storage, so grown gets no fini of its own; that would free
  // it under the region.
  impl_->region = grown;  // the region's storage moves with it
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

// pixman keeps a region as boxes that do not overlap, so the rectangles may differ from those
// given to Add, but they cover the same pixels, each once. The boxes belong to the region and are
// therefore copied out.
std::vector<Rect> Region::Rects() const {
  int n = 0;
  const pixman_box32_t* boxes = pixman_region32_rectangles(&impl_->region, &n);
  std::vector<Rect> out;
  out.reserve(size_t(n));
  for (int i = 0; i < n; ++i)
    out.push_back(Rect{boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2});
  return out;
}

// Owns one reference to the image. pixman does not free bits that its caller supplied, so dropping
// the image leaves the pixels to Release.
struct Surface::Native {
  pixman_image_t* image = nullptr;
  ~Native() {
    if (image) pixman_image_unref(image);
  }
};

Surface::Surface() : native_(std::make_unique<Native>()) {}

// The image goes before the memory it points into, and is set to null so that ~Native, which runs
// after this body, does not unref it again. The store_ member is still alive here, as Release may
// need it.
Surface::~Surface() {
  if (native_->image) pixman_image_unref(native_->image);
  native_->image = nullptr;
  Release(memory_);
}

// Expects sizes that are not negative. A size of zero gives a Memory with null pixels, which
// Release ignores; a missing store, or one that returns nullptr, leads to the private mapping.
Surface::Memory Surface::Acquire(int width, int height, PixelStore* store) const {
  // The row length in bytes is passed to pixman as an int. The widest row allowed, 536870911
  // pixels, takes 2147483644 bytes, which still fits.
  if (width > std::numeric_limits<int>::max() / 4) throw std::bad_alloc();
  const std::uint64_t bytes = std::uint64_t(width) * std::uint64_t(height) * 4;
  // The product above cannot wrap, as it stays below 2^62; this limit matters where ptrdiff_t has
  // 32 bits.
  if (bytes > std::uint64_t(std::numeric_limits<std::ptrdiff_t>::max())) throw std::bad_alloc();
  Memory memory;
  if (bytes == 0) return memory;
  if (store && (memory.pixels = store->Allocate(width, height))) {
    memory.store = store;
    return memory;
  }
  void* mapped =
      ::mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  memory.pixels = static_cast<std::uint32_t*>(mapped);
  memory.mappedBytes = size_t(bytes);
  return memory;
}

void Surface::Release(const Memory& memory) {
  if (!memory.pixels) return;
  if (memory.store)
    memory.store->Free(memory.pixels);
  else
    ::munmap(memory.pixels, memory.mappedBytes);
}

void Surface::Resize(int width, int height) {
  // A resized surface is black: what was to be drawn is gone with what was drawn.
  pending_ = PendingDraw{};
  made_ = MadeDraw{};
  width = std::max(0, width);
  height = std::max(0, height);
  // Everything new is made before anything old is let go, so that a surface too large for
  // memory leaves the surface as it was.
  const Memory memory = Acquire(width, height, store_.get());
  pixman_image_t* image = nullptr;
  if (memory.pixels) {
    image = pixman_image_create_bits(PIXMAN_x8r8g8b8, width, height, memory.pixels, width * 4);
    if (!image) {
      Release(memory);
      throw std::bad_alloc();
    }
  }
  if (native_->image) pixman_image_unref(native_->image);
  Release(memory_);
  native_->image = image;
  memory_ = memory;
  pixels_ = memory.pixels;
  width_ = width;
  height_ = height;
}

void Surface::UseStore(std::shared_ptr<PixelStore> store) {
  if (store == store_) return;
  Settle();
  // The new memory first, what the surface shows copied into it, then the old let go.
  const Memory memory = Acquire(width_, height_, store.get());
  pixman_image_t* image = nullptr;
  if (memory.pixels) {
    image = pixman_image_create_bits(PIXMAN_x8r8g8b8, width_, height_, memory.pixels, width_ * 4);
    if (!image) {
      Release(memory);
      throw std::bad_alloc();
    }
    std::memcpy(memory.pixels, pixels_, size_t(width_) * size_t(height_) * 4);
  }
  if (native_->image) pixman_image_unref(native_->image);
  Release(memory_);  // its store (the old one) is still held here
  native_->image = image;
  memory_ = memory;
  pixels_ = memory.pixels;
  store_ = std::move(store);
}

bool Surface::CanHold(int width, int height) {
  // The kernel may promise more than there is; a surface is drawn on whole, so it must fit in
  // the memory the machine has.
  const long pages = ::sysconf(_SC_PHYS_PAGES), pageBytes = ::sysconf(_SC_PAGESIZE);
  // When sysconf cannot tell, it returns -1 and the mapping alone decides. The product fits 64
  // bits even for the largest ints: (2^31 - 1)^2 * 4 is just below 2^64.
  if (pages > 0 && pageBytes > 0 &&
      std::uint64_t(std::max(0, width)) * std::uint64_t(std::max(0, height)) * 4 >
          std::uint64_t(pages) * std::uint64_t(pageBytes))
    return false;
  try {
    Surface probe;
    // The probe has no store, so this tries a private mapping; the probe's destructor unmaps it
    // again on return.
    probe.Resize(width, height);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void Surface::Fill(const Rect& area, std::uint32_t xrgb) {
  Settle();
  made_ = MadeDraw{};
  Rect r = area.Intersect(Bounds());
  if (r.Empty()) return;
  for (int y = r.top; y < r.bottom; ++y)
    std::fill_n(&pixels_[size_t(y) * size_t(width_) + size_t(r.left)], r.Width(), xrgb);
}

namespace {

// The `part` of the pixels as a pixman image of its own, so that filtering at its edges repeats
// its own edge pixels rather than reading the neighbours outside it.
pixman_image_t* WrapImage(const PixelImage& image, const Rect& part) {
  // pixman only reads the source; the pixels stay immutable.
  auto* first = const_cast<std::uint32_t*>(image.pixels.data()) +
                size_t(part.top) * size_t(image.width) + size_t(part.left);
  // The row length is that of the whole picture, so that each row of the part begins one picture
  // row below the last. The pixels are not copied: the pixman image must be released while the
  // picture still exists.
  return pixman_image_create_bits(PIXMAN_x8r8g8b8, part.Width(), part.Height(), first,
                                  image.width * 4);
}

// pixman's 16.16 coordinates reach 32767; beyond that we scale ourselves.
constexpr std::int64_t kPixmanLimit = 30000;

}  // namespace

void Surface::DrawScaled(const PixelImage& image, const Rect& dest, const Rect& clip) {
  DrawScaled(image, Rect{0, 0, image.width, image.height}, dest, clip);
}

void Surface::DrawScaled(const PixelImage& image, const Rect& source, const Rect& dest,
                         const Rect& clip) {
  Settle();
  made_ = MadeDraw{};
  DrawNow(image, source, dest, clip);
}

Rect Surface::DrawnArea(const PixelImage& image, const Rect& source, const Rect& dest,
                        const Rect& clip, const Rect& bounds) {
  // As DrawNow draws: nothing from a source outside the pixels, else all of the destination
  // that is inside the clip and the surface (a copy where the sizes are equal).
  if (image.width <= 0 || image.height <= 0 || dest.Empty()) return Rect{};
  if (source.Intersect(Rect{0, 0, image.width, image.height}) != source) return Rect{};
  return dest.Intersect(clip).Intersect(bounds);
}

void Surface::DrawLater(std::shared_ptr<const PixelImage> image, const Rect& source,
                        const Rect& dest, const Rect& clip) {
  if (!image) return;
  const Rect drawn = DrawnArea(*image, source, dest, clip, Bounds());
  // The pending draw is made unless this one draws over all of it.
  if (pending_.image && drawn.Intersect(pending_.drawn) != pending_.drawn) Settle();
  pending_ = PendingDraw{};
  if (drawn.Empty()) return;
  pending_ = PendingDraw{std::move(image), source, dest, clip, drawn};
}

void Surface::Settle() const {
  if (!pending_.image) return;
  const PendingDraw draw = std::move(pending_);
  pending_ = PendingDraw{};
  // What the surface shows does not change by it: the draw was made already as far as anyone
  // reading the surface can tell.
  auto* self = const_cast<Surface*>(this);
  if (!self->MoveLastDraw(draw)) self->DrawNow(*draw.image, draw.source, draw.dest, draw.clip);
  made_ = MadeDraw{draw.image, draw.source, draw.dest, draw.clip, draw.drawn};
}

bool Surface::MoveLastDraw(const PendingDraw& draw) {
  const MadeDraw& last = made_;
  const bool oneToOne =
      draw.dest.Width() == draw.source.Width() && draw.dest.Height() == draw.source.Height();
  if (!oneToOne || last.image.lock() != draw.image || last.source != draw.source ||
      last.dest.Width() != draw.dest.Width() || last.dest.Height() != draw.dest.Height())
    return false;
  // Where the last draw's pixels lie once moved as this draw moves, and what of this draw they
  // make.
  const int dx = draw.dest.left - last.dest.left, dy = draw.dest.top - last.dest.top;
  const Rect kept = draw.drawn.Intersect(Rect{last.drawn.left + dx, last.drawn.top + dy,
                                              last.drawn.right + dx, last.drawn.bottom + dy});
  // Worth it only where most of the draw is there already.
  if (std::int64_t(kept.Width()) * kept.Height() * 2 <
      std::int64_t(draw.drawn.Width()) * draw.drawn.Height())
    return false;
  // Rows in the order that reads each before it is written over.
  const std::size_t width = std::size_t(kept.Width()) * 4;
  for (int i = 0; i < kept.Height(); ++i) {
    const int y = dy > 0 ? kept.bottom - 1 - i : kept.top + i;
    std::memmove(&pixels_[std::size_t(y) * std::size_t(width_) + std::size_t(kept.left)],
                 &pixels_[std::size_t(y - dy) * std::size_t(width_) + std::size_t(kept.left - dx)],
                 width);
  }
  // The rest from the picture: above and below what was kept, then beside it.
  const Rect& d = draw.drawn;
  const Rect rest[] = {Rect{d.left, d.top, d.right, kept.top},
                       Rect{d.left, kept.bottom, d.right, d.bottom},
                       Rect{d.left, kept.top, kept.left, kept.bottom},
                       Rect{kept.right, kept.top, d.right, kept.bottom}};
  for (const Rect& r : rest)
    if (!r.Empty()) DrawNow(*draw.image, draw.source, draw.dest, r.Intersect(draw.clip));
  return true;
}

void Surface::DrawNow(const PixelImage& image, const Rect& source, const Rect& dest,
                      const Rect& clip) {
  if (image.width <= 0 || image.height <= 0 || dest.Empty()) return;
  const Rect src = source.Intersect(Rect{0, 0, image.width, image.height});
  if (src != source) return;  // a source outside the pixels has nothing to draw
  Rect area = dest.Intersect(clip).Intersect(Bounds());
  if (area.Empty()) return;
  if (dest.Width() == src.Width() && dest.Height() == src.Height()) {
    Copy(image, src, dest.left, dest.top, area);
    return;
  }
  std::int64_t offX = std::int64_t(area.left) - dest.left;
  std::int64_t offY = std::int64_t(area.top) - dest.top;
  // A slide's picture, whose rows are not all whole (PixelImage::Row), is only ever copied.
  if (image.slideRows > 0) return;
  if (dest.Width() < kPixmanLimit && dest.Height() < kPixmanLimit && offX < kPixmanLimit &&
      offY < kPixmanLimit && src.Width() < kPixmanLimit && src.Height() < kPixmanLimit) {
    pixman_image_t* part = WrapImage(image, src);
    if (!part) throw std::bad_alloc();
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(double(src.Width()) / dest.Width()),
                                pixman_double_to_fixed(double(src.Height()) / dest.Height()));
    pixman_image_set_transform(part, &t);
    pixman_image_set_filter(part, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(part, PIXMAN_REPEAT_PAD);
    pixman_image_composite32(PIXMAN_OP_SRC, part, nullptr, native_->image, int(offX), int(offY), 0,
                             0, area.left, area.top, area.Width(), area.Height());
    pixman_image_unref(part);
    return;
  }
  // Very large pictures or destinations: nearest pixel, only where the destination is visible.
  for (int y = area.top; y < area.bottom; ++y) {
    std::int64_t sy = source.top + (std::int64_t(y) - dest.top) * source.Height() / dest.Height();
    sy = std::clamp<std::int64_t>(sy, source.top, source.bottom - 1);
    const std::uint32_t* row = &image.pixels[size_t(sy) * size_t(image.width)];
    std::uint32_t* out = &pixels_[size_t(y) * size_t(width_)];
    for (int x = area.left; x < area.right; ++x) {
      std::int64_t sx = source.left + (std::int64_t(x) - dest.left) * source.Width() / dest.Width();
      out[x] = row[std::clamp<std::int64_t>(sx, source.left, source.right - 1)];
    }
  }
}

void Surface::Copy(const PixelImage& image, const Rect& source, int x, int y, const Rect& clip) {
  Settle();
  made_ = MadeDraw{};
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
    const int y = int(src.top + (row - dy));
    // A slide's row past its first rows holds only its first slideColumns pixels.
    std::int64_t right = r;
    if (image.slideRows > 0 && y >= image.slideRows)
      right = std::min<std::int64_t>(r, dx + image.slideColumns - src.left);
    if (right <= l) continue;
    const std::uint32_t* from = image.Row(y) + size_t(src.left + (l - dx));
    std::memcpy(&pixels_[size_t(row) * size_t(width_) + size_t(l)], from, size_t(right - l) * 4);
  }
}

void Surface::CopyPending(const Rect& d, std::uint32_t* into, std::size_t stride) const {
  const PendingDraw& p = pending_;
  for (int y = d.top; y < d.bottom; ++y) {
    const int row = p.source.top + (y - p.dest.top),
              column = p.source.left + (d.left - p.dest.left);
    // A slide's row past its first ones is drawn only as far as it holds pixels; the rest is
    // what the surface has there.
    int width = d.Width();
    if (p.image->slideRows > 0 && row >= p.image->slideRows)
      width = std::max(0, std::min(width, p.image->slideColumns - column));
    std::memcpy(into + size_t(y) * stride + size_t(d.left), p.image->Row(row) + column,
                size_t(width) * 4);
    if (width < d.Width() && into != pixels_)
      std::memcpy(into + size_t(y) * stride + size_t(d.left + width),
                  pixels_ + size_t(y) * size_t(width_) + size_t(d.left + width),
                  size_t(d.Width() - width) * 4);
  }
}

bool Surface::PendingOneToOne() const {
  const PendingDraw& p = pending_;
  return p.image && p.dest.Width() == p.source.Width() && p.dest.Height() == p.source.Height();
}

void Surface::CopyShown(const Rect& area, std::uint32_t* into, std::size_t stride) const {
  const Rect r = area.Intersect(Bounds());
  if (r.Empty()) return;
  const bool oneToOne = PendingOneToOne();
  if (!oneToOne) Settle();
  auto fromSurface = [&](const Rect& part) {
    for (int y = part.top; y < part.bottom; ++y)
      std::memcpy(into + size_t(y) * stride + size_t(part.left),
                  pixels_ + size_t(y) * size_t(width_) + size_t(part.left),
                  size_t(part.Width()) * 4);
  };
  // Beside a pending 1:1 draw the surface's pixels show (the draw never reaches them); under it
  // the draw's image, which stays pending.
  const Rect d = oneToOne ? r.Intersect(pending_.drawn) : Rect{};
  if (d.Empty()) {
    fromSurface(r);
    return;
  }
  fromSurface(Rect{r.left, r.top, r.right, d.top});
  fromSurface(Rect{r.left, d.bottom, r.right, r.bottom});
  fromSurface(Rect{r.left, d.top, d.left, d.bottom});
  fromSurface(Rect{d.right, d.top, r.right, d.bottom});
  CopyPending(d, into, stride);
}

std::optional<Surface::PendingCopy> Surface::PendingCopyNow() const {
  if (!PendingOneToOne()) return std::nullopt;
  const PendingDraw& p = pending_;
  return PendingCopy{p.image, p.source, p.dest, p.drawn};
}

const std::uint32_t* Surface::MakePendingPart(const Rect& area) const {
  const Rect d = PendingOneToOne() ? area.Intersect(pending_.drawn) : Rect{};
  if (d.Empty()) return pixels_;
  CopyPending(d, pixels_, size_t(width_));
  // The surface's memory under the draw is no longer the last draw made, moved or not.
  made_ = MadeDraw{};
  return pixels_;
}

PixelImage Surface::ToImage() const {
  Settle();
  PixelImage out;
  out.width = width_;
  out.height = height_;
  out.pixels.assign(pixels_, pixels_ + size_t(width_) * size_t(height_));
  return out;
}

Rect WherePixelsGo(const PixelImage& image, const Rect& dest) {
  if (!image.part) return dest;
  const std::int64_t fw = std::max(1, image.PictureWidth()),
                     fh = std::max(1, image.PictureHeight());
  auto across = [&](std::int64_t v) { return dest.left + int(v * dest.Width() / fw); };
  auto down = [&](std::int64_t v) { return dest.top + int(v * dest.Height() / fh); };
  return Rect{across(image.left), down(image.top), across(std::int64_t(image.left) + image.width),
              down(std::int64_t(image.top) + image.height)};
}

std::shared_ptr<const PixelImage> PrefilterFor(const std::shared_ptr<const PixelImage>& image,
                                               int width, int height) {
  if (!image || width <= 0 || height <= 0 || image->part || image->slideRows > 0) return image;
  // Up to 1.5 times the size drawn, bilinear does not alias.
  if (2 * std::int64_t(image->width) <= 3 * std::int64_t(width) &&
      2 * std::int64_t(image->height) <= 3 * std::int64_t(height))
    return image;
  // Else shrunk to the size drawn, a row at a time, never below it on either side.
  const int w = std::min(image->width, width), h = std::min(image->height, height);
  auto out = std::make_shared<PixelImage>();
  out->width = w;
  out->height = h;
  out->fullWidth = image->PictureWidth();
  out->fullHeight = image->PictureHeight();
  out->pixels.resize(size_t(w) * size_t(h));
  std::uint32_t* into = out->pixels.data();
  RowShrinker shrinker(image->width, image->height, w, h, false,
                       [into, w](int y, const std::uint32_t* row) {
                         std::memcpy(into + size_t(y) * size_t(w), row, size_t(w) * 4);
                       });
  for (int y = 0; y < image->height; ++y)
    shrinker.AddRow(image->pixels.data() + size_t(y) * size_t(image->width));
  return out;
}

}  // namespace platform
