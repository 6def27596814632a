// A rectangle of pixels: left and top inside, right and bottom just outside.
#pragma once

#include <algorithm>

namespace platform {

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return right <= left || bottom <= top; }
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  // What both cover; an empty rectangle at 0,0 when they do not meet.
  Rect Intersect(const Rect& o) const {
    Rect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
           std::min(bottom, o.bottom)};
    return r.Empty() ? Rect{} : r;
  }
  bool operator==(const Rect&) const = default;
};

}  // namespace platform
