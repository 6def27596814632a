// How large the dialogs show on a screen of a resolution. They were designed for 96 dots per
// inch; on a finer screen every control, font and glyph grows with the resolution, in steps of
// a quarter (120 dpi: 1.25, 144 dpi: 1.5, 192 dpi: 2), the layout the design's scaled edge by
// edge; at 96 dpi and below they keep the design's pixels. The models keep the design's
// coordinates: only what the screen shows is scaled. The display window never is: it shows the
// screen's pixels 1:1.
#pragma once

#include "platform/base/rect.h"
#include "platform/graphics/monitors.h"

namespace platform {

class DialogScale {
 public:
  DialogScale() = default;
  // The scale for a screen of `dpi` dots per inch (rounded to the nearest quarter, 1 at least).
  static DialogScale ForDpi(double dpi);

  bool Designed() const { return quarters_ == 4; }
  int Quarters() const { return quarters_; }
  // A length or a position of the design on the screen (halves rounded up).
  int Of(int designed) const;
  // A font's pixel size on the screen: never above the design's scaled (halves rounded down),
  // so that a text still fits the bounds it was designed for.
  int FontOf(int designed) const;
  // A rectangle of the design on the screen, each edge scaled (so neighbours stay neighbours).
  Rect Of(const Rect& designed) const;
  // The point (pixel) of the design that a point (pixel) of the screen shows: the one whose
  // scaled edges hold it, as Of places them.
  int Back(int shown) const;
  bool operator==(const DialogScale&) const = default;

 private:
  int quarters_ = 4;
};

// Draws `source` at `scale` into `target` (which has the scaled size), only inside `clip`
// (target coordinates): each pixel shows the source pixel it lies in (Back), so at 2 every pixel
// of the design is two by two, and a picture fills the scaled bounds of its control.
void DrawScaled(const PixelView& source, DialogScale scale, const PixelTarget& target,
                const Rect& clip);

// `source` at `scale`, as an image of the scaled size.
PixelImage ScaledImage(const PixelView& source, DialogScale scale);

}  // namespace platform
