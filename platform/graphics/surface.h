// A window's pixels, composited with pixman: background, picture controls, canvas drawing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/base/rect.h"
#include "platform/graphics/picture.h"

namespace platform {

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
// they lie (one buffer, not the surface and a copy). Allocate gives black memory for width x
// height pixels in rows of `width`, nullptr when it has none (the surface then keeps memory of
// its own); what it gave stays valid until it is handed back to Free.
class PixelStore {
 public:
  virtual ~PixelStore() = default;
  virtual std::uint32_t* Allocate(int width, int height) = 0;
  virtual void Free(std::uint32_t* pixels) = 0;
};

class Surface {
 public:
  Surface();
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  // Makes the surface `width` x `height`, black. Throws std::bad_alloc when there is not
  // the memory for it; the surface is then as it was.
  void Resize(int width, int height);
  // Whether a surface of this size fits in the machine's memory and can be had now (its pages
  // are only taken when drawn on, so asking costs next to nothing).
  static bool CanHold(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }
  Rect Bounds() const { return Rect{0, 0, width_, height_}; }
  // What the surface shows, a pending draw (DrawLater) made first.
  const std::uint32_t* Pixels() const {
    Settle();
    return pixels_;
  }
  // Keeps the pixels in `store` from now on (nullptr: in the surface's own memory again), what
  // the surface shows included. Throws std::bad_alloc when there is no memory for the move; the
  // surface is then as it was.
  void UseStore(std::shared_ptr<PixelStore> store);
  const PixelStore* Store() const { return store_.get(); }

  void Fill(const Rect& area, std::uint32_t xrgb);
  // Draws `image` scaled to the rectangle `dest`, only inside `clip` (bilinear; callers
  // shrinking a lot pre-filter with PrefilterFor).
  void DrawScaled(const PixelImage& image, const Rect& dest, const Rect& clip);
  // The same for the `source` rectangle of the pixels (nothing when it is not inside them).
  void DrawScaled(const PixelImage& image, const Rect& source, const Rect& dest, const Rect& clip);
  // Copies the `source` rectangle of `image` 1:1 with its top left at (x, y), inside `clip`.
  void Copy(const PixelImage& image, const Rect& source, int x, int y, const Rect& clip);
  // DrawScaled of `source` into `dest` (a copy where the sizes are equal), made when the surface
  // is next read or drawn on otherwise: the surface holds one such draw, with its image, and
  // drops it unmade when the next one covers all the pixels it would draw. A draw that moves a
  // little at a time (a slide) then costs only the steps that are shown.
  void DrawLater(std::shared_ptr<const PixelImage> image, const Rect& source, const Rect& dest,
                 const Rect& clip);
  // Makes the draw DrawLater holds now, so that its image is not held any longer.
  void Flush() { Settle(); }
  // Copies what the surface shows in `area` into `into` (rows of `stride` pixels, the same
  // coordinates): where a pending 1:1 draw would draw, straight from its image (the draw stays
  // pending: a slide's frames are copied once, not into the surface first), elsewhere from the
  // surface's pixels.
  void CopyShown(const Rect& area, std::uint32_t* into, std::size_t stride) const;
  // The pending draw, where it is a 1:1 copy (a slide's step): its image, its rectangles and what
  // of the surface it draws.
  struct PendingCopy {
    std::shared_ptr<const PixelImage> image;
    Rect source, dest, drawn;
  };
  std::optional<PendingCopy> PendingCopyNow() const;
  // Writes `area` of a pending 1:1 draw into the surface's memory and returns that memory, the
  // draw staying pending: for a screen that has the rest of the draw already (its pixels moved
  // there) and only needs this part from the surface's memory. Elsewhere under the draw the
  // memory is not what the surface shows until the draw is made.
  const std::uint32_t* MakePendingPart(const Rect& area) const;

  PixelImage ToImage() const;

 private:
  int width_ = 0, height_ = 0;
  // Memory for `width` x `height` pixels with its pixman image, from the store when it has it;
  // throws std::bad_alloc, leaving nothing behind, when there is none.
  struct Memory {
    std::uint32_t* pixels = nullptr;
    std::size_t mappedBytes = 0;  // 0: the store's (or none)
    PixelStore* store = nullptr;  // the store that gave it
  };
  // The draw DrawLater keeps back, and the area it would draw.
  struct PendingDraw {
    std::shared_ptr<const PixelImage> image;
    Rect source, dest, clip, drawn;
  };
  static Rect DrawnArea(const PixelImage& image, const Rect& source, const Rect& dest,
                        const Rect& clip, const Rect& bounds);
  // Makes the pending draw; what the surface shows is the same before and after. A 1:1 draw of
  // the same pixels as the last one made, moved (a slide's next frame), moves what the surface
  // holds of the last one and copies only what is new.
  void Settle() const;
  bool MoveLastDraw(const PendingDraw& draw);
  bool PendingOneToOne() const;
  // The pending 1:1 draw's pixels in `d` (inside what it draws) into `into`.
  void CopyPending(const Rect& d, std::uint32_t* into, std::size_t stride) const;
  void DrawNow(const PixelImage& image, const Rect& source, const Rect& dest, const Rect& clip);
  mutable PendingDraw pending_;
  // The last draw Settle made, while the surface still shows it as it was made (any other
  // drawing forgets it).
  struct MadeDraw {
    std::weak_ptr<const PixelImage> image;
    Rect source, dest, clip, drawn;
  };
  mutable MadeDraw made_;
  Memory Acquire(int width, int height, PixelStore* store) const;
  static void Release(const Memory& memory);
  // Memory mapped for the surface alone (its fresh pages are black already, and a surface too
  // large for memory is refused by the kernel rather than by an allocator that may abort), or
  // the store's.
  Memory memory_;
  std::uint32_t* pixels_ = nullptr;  // memory_.pixels
  std::shared_ptr<PixelStore> store_;
  struct Native;
  std::unique_ptr<Native> native_;
};

// Where the pixels of `image` go when the whole picture (at its own size) is drawn into `dest`:
// all of it, or for a part of the picture the rectangle of `dest` that the part covers.
Rect WherePixelsGo(const PixelImage& image, const Rect& dest);

// `image` shrunk to `width` x `height` (each side never below it, nor above its own) by the mean
// of the pixels under each, so that a bilinear scale from it to that size does not alias; the
// image itself when it is not more than 1.5 times as large, or is a part of a picture or a
// slide's (whose pixels are copied, never scaled).
std::shared_ptr<const PixelImage> PrefilterFor(const std::shared_ptr<const PixelImage>& image,
                                               int width, int height);

}  // namespace platform
