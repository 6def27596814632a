// How much memory one decoded picture may take. A picture larger than that is decoded at a
// reduced scale (a JPEG by libjpeg-turbo's DCT scaling, a bitmap by keeping every k-th row and
// column) and keeps its own size for everything but its pixels. Decoders decide the scale from
// the header, before they allocate anything, so a few hostile bytes cannot ask for gigabytes.
//
// The display holds at most five pictures at once (Tiled: four quarters and the one being
// loaded), so five budgets stay under 1 GB of pixels whatever the files declare.
#pragma once

#include <cstdint>

namespace platform {

// The largest side a picture may have: what a JPEG can hold. Anything longer is not a picture
// anyone made, whatever scale it could be shown at.
inline constexpr std::int64_t kMaxSide = 65535;
// Bytes of decoded 4-byte pixels one picture may take: a 50-megapixel photograph whole.
inline constexpr std::uint64_t kPictureBudgetBytes = std::uint64_t(192) << 20;
// The smallest scale is 1/kMaxReduction, as for libjpeg-turbo's DCT scaling.
inline constexpr int kMaxReduction = 8;

inline std::uint64_t PixelBytes(std::int64_t width, std::int64_t height) {
  return std::uint64_t(width) * std::uint64_t(height) * 4;
}

// True when a picture of this size may be decoded whole: both sides in 1..kMaxSide and its
// pixels within the budget. An empty picture is not within the budget.
inline bool WithinBudget(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
  return PixelBytes(width, height) <= kPictureBudgetBytes;
}

// The size of a picture's pixels when every `factor`-th row and column is kept.
inline std::int64_t ReducedSide(std::int64_t side, int factor) {
  return (side + factor - 1) / factor;
}

// The smallest factor 1..kMaxReduction that brings a bitmap of this size within the budget by
// keeping every factor-th row and column; 0 when the size is absurd (a side out of range, or
// over the budget even at the smallest scale).
inline int BitmapReduction(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return 0;
  for (int k = 1; k <= kMaxReduction; ++k) {
    if (PixelBytes(ReducedSide(width, k), ReducedSide(height, k)) <= kPictureBudgetBytes) return k;
  }
  return 0;
}

}  // namespace platform
