// A window's pixels, composited with pixman: background, picture controls, canvas drawing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/picture.h"

namespace platform {

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return right <= left || bottom <= top; }
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  Rect Intersect(const Rect& o) const;
  bool operator==(const Rect&) const = default;
};

// A set of rectangles (what must be repainted, what must be presented).
class Region {
 public:
  Region();
  ~Region();
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;
  void Add(const Rect& r);
  void Clear();
  bool Empty() const;
  Rect Bounds() const;
  std::vector<Rect> Rects() const;
  void* Native() { return impl_.get(); }  // pixman_region32_t*

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Memory for a surface's pixels that a back end provides, so that its screen reads them where
// they lie (one buffer, not the surface and a copy). Allocate gives zeroed memory for width x
// height pixels in rows of `width`, valid until the next Allocate or the store's end; nullptr
// when it has none, and the surface keeps its own.
class PixelStore {
 public:
  virtual ~PixelStore() = default;
  virtual std::uint32_t* Allocate(int width, int height) = 0;
};

class Surface {
 public:
  Surface();
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  // Makes the surface `width` x `height`, black.
  void Resize(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }
  Rect Bounds() const { return Rect{0, 0, width_, height_}; }
  const std::uint32_t* Pixels() const { return data_; }
  // Keeps the pixels in `store` from now on (nullptr: in the surface's own memory again); what
  // the surface shows is kept.
  void UseStore(std::shared_ptr<PixelStore> store);
  const PixelStore* Store() const { return store_.get(); }

  void Fill(const Rect& area, std::uint32_t xrgb);
  // Draws `image` scaled to the rectangle `dest`, only inside `clip` (bilinear, pre-filtered
  // when shrinking a lot).
  void DrawScaled(const PixelImage& image, const Rect& dest, const Rect& clip);
  // Copies the `source` rectangle of `image` 1:1 with its top left at (x, y), inside `clip`.
  void Copy(const PixelImage& image, const Rect& source, int x, int y, const Rect& clip);

  PixelImage ToImage() const;

 private:
  void EnsureImage();
  int width_ = 0, height_ = 0;
  void Allocate();
  std::vector<std::uint32_t> pixels_;  // the own memory, empty while the store holds them
  std::uint32_t* data_ = nullptr;
  std::shared_ptr<PixelStore> store_;
  struct Native;
  std::unique_ptr<Native> native_;
};

// `image` shrunk by whole factors with a box filter so that a bilinear scale from it to
// `width` x `height` does not alias; the image itself when it is not much larger.
std::shared_ptr<const PixelImage> PrefilterFor(const std::shared_ptr<const PixelImage>& image,
                                               int width, int height);

}  // namespace platform
