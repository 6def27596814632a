// What a JPEG file's markers tell before any of its scans is decoded: how many scans there are
// and how much work they are, and the orientation its EXIF data gives. A walk over the bytes,
// linear in their number, that takes no memory and never fails: what it cannot read it leaves
// out, and the decoder refuses what is damaged.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

struct JpegLayout {
  int scans = 0;
  // The coefficient blocks the scans cover, summed over the scans: what decoding them costs,
  // whatever the (possibly tiny) amount of data that codes them.
  std::uint64_t scanBlocks = 0;
  // EXIF Orientation 1 to 8 (1: stored upright, also when there is none or it is invalid).
  int orientation = 1;
};

JpegLayout ReadJpegLayout(std::string_view bytes);

// Orientations 5 to 8 turn the picture by a quarter: its upright width is its stored height.
inline bool SwapsSides(int orientation) {
  return orientation >= 5 && orientation <= 8;
}

}  // namespace platform
