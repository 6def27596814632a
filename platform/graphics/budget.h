// The largest picture a decoder may produce. Decoders check the size a header claims against
// this before they allocate anything, so a few hostile bytes cannot ask for gigabytes.
#pragma once

#include <cstdint>

namespace platform::graphics {

inline constexpr int kMaxSide = 16384;
// Bytes of decoded 4-byte pixels.
inline constexpr std::uint64_t kMaxPixelBytes = std::uint64_t(512) << 20;

// True when a picture of this size may be decoded: both sides in 1..kMaxSide and its decoded
// pixels within kMaxPixelBytes. An empty picture is not within the budget.
inline bool WithinBudget(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
  return std::uint64_t(width) * std::uint64_t(height) * 4 <= kMaxPixelBytes;
}

}  // namespace platform::graphics
