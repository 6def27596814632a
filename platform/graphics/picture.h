// Pictures: TPicture holds a TGraphic (TBitmap, TJPEGImage, TIcon). Decoded pixels are
// immutable and shared, so copying a graphic from one picture to another is a reference and
// costs nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/rect.h"

namespace platform {

// Allocates like std::allocator, but a resize leaves new elements uninitialised: decoders write
// every pixel they make room for, and zeroing fresh memory first would cost a pass over it.
// resize(n, value) and assign(n, value) still fill.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using PixelVector = std::vector<std::uint32_t, UninitialisedAllocator<std::uint32_t>>;

// Decoded pixels, 32 bits each as 0x00RRGGBB (x8r8g8b8), rows top to bottom, no padding.
// A picture too large for memory, or decoded for being drawn smaller, has fewer pixels than
// its own size: it then keeps that size in `fullWidth` x `fullHeight`, which is what every
// rule of layout uses; drawing scales the pixels there are. A picture decoded at its own size
// for the part of it that shows (`part`) holds the pixels of that part only, at (left, top) of
// the picture; drawing draws them where they lie, and the rest of the picture nowhere.
struct PixelImage {
  int width = 0;
  int height = 0;
  PixelVector pixels;
  int fullWidth = 0;  // 0: the pixels are the whole picture
  int fullHeight = 0;
  bool part = false;  // the pixels are the part at (left, top), at the picture's own scale
  int left = 0, top = 0;
  // Decoded for a slide (DrawSize::sliding): only the first `slideRows` rows and the first
  // `slideColumns` columns are kept, as only they ever show. The first rows are whole; each row
  // after them holds its first slideColumns pixels only (Row). 0: all rows are whole.
  int slideRows = 0, slideColumns = 0;

  // Row y's pixels: `width` of them, or for a slide's row past its first rows slideColumns.
  const std::uint32_t* Row(int y) const {
    if (slideRows <= 0 || y < slideRows) return pixels.data() + std::size_t(y) * std::size_t(width);
    return pixels.data() + std::size_t(slideRows) * std::size_t(width) +
           std::size_t(y - slideRows) * std::size_t(slideColumns);
  }
  // The pixels rows need: width x height, less what a slide leaves out.
  std::size_t PixelCount() const {
    const std::size_t all = std::size_t(width) * std::size_t(height);
    if (slideRows <= 0) return all;
    return std::size_t(slideRows) * std::size_t(width) +
           std::size_t(height - slideRows) * std::size_t(slideColumns);
  }
  int PictureWidth() const { return fullWidth > 0 ? fullWidth : width; }
  int PictureHeight() const { return fullHeight > 0 ? fullHeight : height; }
  bool Reduced() const { return !part && (PictureWidth() != width || PictureHeight() != height); }
};

// The memory of the last large picture let go, kept for the next one decoded: taking memory fresh
// from the kernel (its pages faulted in and zeroed one by one) costs a third of a decode, and
// the display lets a picture go just before it loads the next. At most one buffer is kept, and
// it is taken by the next picture that it fits without much to spare, or let go then.
class PixelRecycler {
 public:
  // Keeps `pixels`' memory, in place of what it kept, when it is large enough to be worth it.
  void Keep(PixelVector&& pixels);
  // Memory for `count` pixels (an empty vector with that capacity, or more) when what it keeps
  // fits them; else an empty vector (and what it kept is let go, so that it does not add to the
  // memory the new picture takes).
  PixelVector Take(std::size_t count);
  // Less than this is not worth keeping: the allocator's own heap serves it.
  static constexpr std::size_t kSmallest = std::size_t(1) << 18;

 private:
  PixelVector kept_;
};

// `image` shared, its memory given to `recycler` when the last holder lets it go (none: freed).
std::shared_ptr<const PixelImage> SharePixels(PixelImage&& image,
                                              const std::shared_ptr<PixelRecycler>& recycler);

// How a picture will be drawn, so that a decoder may leave out what would not be seen:
// stretched to `width` x `height` (its detail beyond that size is not kept); or at its own size
// on a screen of `shownWidth` x `shownHeight`, centred there or from the screen's top left
// corner, so that only that much of it shows, or `sliding` over it from one of its edges, so
// that only its first shownHeight rows (sliding across) or shownWidth columns (up or down) ever
// show; nothing given: at its own size, all of it.
struct DrawSize {
  int width = 0;
  int height = 0;
  int shownWidth = 0, shownHeight = 0;
  bool fromTopLeft = false;
  bool sliding = false;
  bool Any() const { return width > 0 && height > 0; }
  bool Shown() const { return shownWidth > 0 && shownHeight > 0; }
};

// The rectangle of a `width` x `height` picture that shows at its own size on the screen that
// `size` names (DrawSize::Shown): its middle, with a pixel more on each side than centring's
// rounding can move it, or its top left corner; the whole picture where all of it shows.
Rect ShownPart(std::int64_t width, std::int64_t height, const DrawSize& size);

// Where a Windows path lies on this system (the machine's ToLinuxPath); nullopt for a path that
// lies on no drive.
using PathMapping = std::function<std::optional<std::string>(std::string_view windowsPath)>;

}  // namespace platform

// Raised when a picture file cannot be loaded.
class EInvalidGraphic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TGraphic {
 public:
  TGraphic(std::shared_ptr<const platform::PixelImage> image, std::string source)
      : image_(std::move(image)), source_(std::move(source)) {}
  virtual ~TGraphic() = default;
  virtual const char* Kind() const = 0;
  // The picture's own size, whatever the size of the pixels decoded for it.
  int Width() const { return image_ ? image_->PictureWidth() : 0; }
  int Height() const { return image_ ? image_->PictureHeight() : 0; }
  bool Empty() const { return !image_ || image_->width <= 0 || image_->height <= 0; }
  // The Windows path it was loaded from, or "fallback".
  const std::string& Source() const { return source_; }
  const std::shared_ptr<const platform::PixelImage>& Image() const { return image_; }
  // The same graphic (its kind, source and own size) with other pixels for it.
  virtual std::shared_ptr<const TGraphic> WithPixels(
      std::shared_ptr<const platform::PixelImage> image) const = 0;

 private:
  std::shared_ptr<const platform::PixelImage> image_;
  std::string source_;
};

class TBitmap : public TGraphic {
 public:
  using TGraphic::TGraphic;
  TBitmap() : TGraphic(nullptr, "") {}
  const char* Kind() const override { return "TBitmap"; }
  std::shared_ptr<const TGraphic> WithPixels(
      std::shared_ptr<const platform::PixelImage> image) const override {
    return std::make_shared<TBitmap>(std::move(image), Source());
  }
};

class TJPEGImage : public TGraphic {
 public:
  using TGraphic::TGraphic;
  const char* Kind() const override { return "TJPEGImage"; }
  std::shared_ptr<const TGraphic> WithPixels(
      std::shared_ptr<const platform::PixelImage> image) const override {
    return std::make_shared<TJPEGImage>(std::move(image), Source());
  }
};

class TIcon : public TGraphic {
 public:
  using TGraphic::TGraphic;
  const char* Kind() const override { return "TIcon"; }
  std::shared_ptr<const TGraphic> WithPixels(
      std::shared_ptr<const platform::PixelImage> image) const override {
    return std::make_shared<TIcon>(std::move(image), Source());
  }
};

class TPicture {
 public:
  const std::shared_ptr<const TGraphic>& Graphic() const { return graphic_; }
  void SetGraphic(std::shared_ptr<const TGraphic> graphic) { graphic_ = std::move(graphic); }
  void Assign(const TPicture& other) { graphic_ = other.graphic_; }
  void Clear() { graphic_.reset(); }
  bool Empty() const { return !graphic_ || graphic_->Empty(); }
  int Width() const { return graphic_ ? graphic_->Width() : 0; }
  int Height() const { return graphic_ ? graphic_->Height() : 0; }

  // Loads and decodes the whole file (a Windows path, found through `toLinuxPath`); the decoder
  // is chosen by the file name's extension. With `drawSize`, a JPEG may be decoded at a smaller
  // scale that is still at least that size. Throws EInvalidGraphic when the file is missing, of
  // an unknown or unsupported kind, or damaged; the picture is then unchanged. The pixels take
  // memory from `recycler` where it has some, and give it back there when they go.
  void LoadFromFile(const std::string& windowsPath, const platform::PathMapping& toLinuxPath,
                    platform::DrawSize drawSize = {},
                    const std::shared_ptr<platform::PixelRecycler>& recycler = nullptr);

 private:
  std::shared_ptr<const TGraphic> graphic_;
};

namespace platform {
// The graphic for a file's bytes, by the extension of `name`; throws EInvalidGraphic.
std::shared_ptr<const TGraphic> DecodeGraphic(
    const std::string& name, std::string_view bytes, const std::string& source,
    DrawSize drawSize = {}, const std::shared_ptr<PixelRecycler>& recycler = nullptr);
}  // namespace platform
